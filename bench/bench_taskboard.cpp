// The task board's cost per change.
//
// RegroupAfterOneTaskChange: 5,000 tasks over 20,000 loaded messages of three
// accounts, the board built over them; each iteration changes the priority
// of one task in the state, upon which the board groups the tasks by stage,
// sorts each column by the user's order and updates the rows of its columns,
// as it does once per change. The argument is the sort order: 0 priority
// first, 1 sender A-Z (the order that reads the messages).

#include "BenchMain.h"

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailTask.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskBoardModel.h"
#include "ui/tasks/TaskRowsModel.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;
constexpr int taskCount = 5000;

void fill(AppState& state)
{
    const QList<EmailAccount> accounts = sampleAccounts({u"A"_s, u"B"_s, u"C"_s});
    QList<Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = accounts[i % 3].id;
        email.subject = u"Subject %1"_s.arg(i);
        email.from.address = u"sender%1@example.com"_s.arg(i % 997);
        email.from.name = u"Sender %1"_s.arg(i % 997);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        emails.append(email);
    }
    state.mail()->setEmails(emails);
    QList<EmailTask> tasks;
    tasks.reserve(taskCount);
    for (int i = 0; i < taskCount; ++i) {
        EmailTask task = EmailTask::create(emails.at(i * 4), Clock::system());
        task.stage = TaskStage(i % 5);
        task.priority = TaskPriority(i % 5);
        task.modifiedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i);
        tasks.append(task);
    }
    state.tasks()->setTasks(tasks);
}

void RegroupAfterOneTaskChange(benchmark::State& bench)
{
    TestAppContext rig;
    AppState& state = rig.context().appState();
    state.preferences()->setTaskSortOrder(bench.range(0) == 0 ? TaskSortOrder::priorityFirst : TaskSortOrder::senderAZ);
    fill(state);
    TaskBoardModel board({state, rig.context().taskService(), Sleeper(), rig.clock.clock()});
    TaskState& tasks = *state.tasks();
    int position = 0;
    for (auto _ : bench) {
        EmailTask task = tasks.tasks().at((position++ * 7919) % taskCount);
        task.priority = TaskPriority((int(task.priority) + 1) % 5);
        task.modifiedDate = task.modifiedDate.addSecs(1);
        tasks.updateTask(task);
        benchmark::DoNotOptimize(board.column(TaskStage::inbox)->count());
    }
}
BENCHMARK(RegroupAfterOneTaskChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
