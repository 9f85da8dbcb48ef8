// The tasks tab's selection over 5,000 tasks of three accounts.
//
// SelectAllVisibleTasks: the toolbar's Select All, which takes the tasks of
// the account and stage filters from the task state; the argument is the
// stage filter (-1 none, every task; 0 inbox, a fifth of them).
//
// ShiftArrow: one Shift-arrow in the list showing all 5,000 tasks, the range
// anchored at the first task and the focus at the argument's position; the
// iterations alternate Shift-Down and Shift-Up, so each one swaps a range of
// that many tasks for one a task longer or shorter.

#include "BenchMain.h"

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "state/AppState.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int taskCount = 5000;

QList<EmailTask> fill(TaskState& state)
{
    const QList<EmailAccount> accounts = sampleAccounts({u"A"_s, u"B"_s, u"C"_s});
    QList<EmailTask> tasks;
    tasks.reserve(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = accounts[i % 3].id;
        email.subject = u"Subject %1"_s.arg(i);
        email.from.address = u"sender%1@example.com"_s.arg(i % 997);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        EmailTask task = EmailTask::create(email, Clock::system());
        task.stage = TaskStage(i % 5);
        tasks.append(task);
    }
    state.setTasks(tasks);
    return tasks;
}

void SelectAllVisibleTasks(benchmark::State& bench)
{
    TestAppContext rig;
    TaskState& tasks = *rig.context().appState().tasks();
    fill(tasks);
    if (bench.range(0) >= 0)
        tasks.setSelectedTaskStage(TaskStage(bench.range(0)));
    TaskSelectionModel selection(tasks);
    for (auto _ : bench) {
        selection.selectAllVisibleTasks();
        benchmark::DoNotOptimize(selection.selectedTaskIds().size());
        bench.PauseTiming();
        selection.deselectAll();
        bench.ResumeTiming();
    }
}
BENCHMARK(SelectAllVisibleTasks)->Arg(-1)->Arg(0)->Unit(benchmark::kMicrosecond);

void ShiftArrow(benchmark::State& bench)
{
    TestAppContext rig;
    TaskState& tasks = *rig.context().appState().tasks();
    const QList<EmailTask> visible = fill(tasks);
    TaskSelectionModel selection(tasks);
    selection.setRangeSelectionAnchor(visible.constFirst().id);
    selection.setFocusedTaskId(visible.at(bench.range(0)).id);
    bool down = true;
    for (auto _ : bench) {
        selection.handleArrowNavigation(down ? ArrowDirection::down : ArrowDirection::up, true, visible);
        down = !down;
        benchmark::DoNotOptimize(selection.selectedTaskIds().size());
    }
}
BENCHMARK(ShiftArrow)->Arg(1)->Arg(2500)->Arg(taskCount - 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
