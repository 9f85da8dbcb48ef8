// The tasks tab's bulk delete of 1,000 tasks on a real store file.
//
// BulkDelete1000: each iteration stores 1,000 tasks (untimed), selects them
// all and deletes them through the tab's bulk delete, the event loop running
// until the run ends. Reported: the time per run, and in "longest_stall_ms"
// the longest stretch the main thread went without a turn of its event loop
// during a run (the largest of all iterations), in "stall_cpu_ms" the main
// thread's CPU time over that stretch.

#include "MainThreadStalls.h"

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

#include <chrono>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int taskCount = 1000;

using BenchClock = std::chrono::steady_clock;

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
    bench::MainThreadStalls stalls;
    TaskBulkActions actions(TaskBulkActions::dependenciesOf(context), selection);
    QEventLoop loop;
    QObject::connect(&actions, &TaskBulkActions::runFinished, &loop, &QEventLoop::quit);

    for (auto _ : bench) {
        storeTasks(context);
        QSet<QUuid> ids;
        for (const EmailTask& task : tasks.tasks())
            ids.insert(task.id);
        selection.setSelectedTaskIds(ids);

        const BenchClock::time_point start = BenchClock::now();
        stalls.start();
        actions.performBulkDelete(false);
        loop.exec();
        stalls.stop();
        bench.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - start).count());
        if (!tasks.tasks().isEmpty())
            bench.SkipWithError("tasks left after the bulk delete");
    }
    bench.counters["longest_stall_ms"] = stalls.longestMs();
    bench.counters["stall_cpu_ms"] = stalls.longestCpuMs();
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
