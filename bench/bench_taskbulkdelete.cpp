// The tasks tab's bulk delete of 1,000 tasks on a real store file.
//
// BulkDelete1000: each iteration stores 1,000 tasks (untimed), selects them
// all and deletes them through the tab's bulk delete, the event loop running
// until the run ends. Reported: the time per run, and in "longest_stall_ms"
// the longest stretch the run held the main thread between two turns it
// gave the event loop (from its start to its first turn, between turns, and
// from its last turn to its end), the largest of all iterations.

#include "app/TestAppContext.h"

#include "models/Email.h"
#include "state/AppState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskBulkActions.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int taskCount = 1000;

using BenchClock = std::chrono::steady_clock;

// The stretches the run holds the main thread.
struct StallMeter
{
    BenchClock::time_point lastResume;
    BenchClock::duration longest{};
    int turns = 0;

    void holdEnds() { longest = std::max(longest, BenchClock::now() - lastResume); }
};

QCoro::Task<void> timedTurn(StallMeter* meter)
{
    meter->holdEnds();
    ++meter->turns;
    QCoro::Task<void> turn = TaskBulkActions::nextEventLoopTurn();
    co_await turn;
    meter->lastResume = BenchClock::now();
}

void storeTasks(AppContext& context)
{
    TaskState& tasks = *context.appState().tasks();
    for (int i = 0; i < taskCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = QUuid::fromString(u"0A000000-0000-4000-8000-000000000001"_s);
        email.subject = u"Subject %1"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        context.taskService().createTask(email, false, i % 2 == 0, u"Reply to %1"_s.arg(i), tasks);
    }
}

void BulkDelete1000(benchmark::State& bench)
{
    TestAppContext rig;
    AppContext& context = rig.context();
    TaskState& tasks = *context.appState().tasks();
    TaskSelectionModel selection(tasks);
    StallMeter meter;
    TaskBulkActions::Dependencies deps = TaskBulkActions::dependenciesOf(context);
    deps.yield = [&meter] { return timedTurn(&meter); };
    TaskBulkActions actions(deps, selection);
    QEventLoop loop;
    QObject::connect(&actions, &TaskBulkActions::runFinished, &loop, &QEventLoop::quit);

    for (auto _ : bench) {
        storeTasks(context);
        QSet<QUuid> ids;
        for (const EmailTask& task : tasks.tasks())
            ids.insert(task.id);
        selection.setSelectedTaskIds(ids);

        const BenchClock::time_point start = BenchClock::now();
        meter.lastResume = start;
        actions.performBulkDelete(false);
        loop.exec();
        meter.holdEnds();
        bench.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - start).count());
        if (!tasks.tasks().isEmpty())
            bench.SkipWithError("tasks left after the bulk delete");
    }
    bench.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(meter.longest).count();
    bench.counters["turns_per_run"] = double(meter.turns) / double(bench.iterations());
}
BENCHMARK(BulkDelete1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
