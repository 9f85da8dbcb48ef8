// The tasks tab's bulk delete and spam run of 1,000 tasks on a real store
// file.
//
// BulkDelete1000: each iteration stores 1,000 tasks (untimed), selects them
// all and deletes them through the tab's bulk delete, the event loop running
// until the run ends.
//
// BulkSpam1000: each iteration stores and loads 1,000 Office 365 messages
// with a task each, among as many other loaded messages as the argument says
// (untimed), selects the tasks and moves their messages to spam through the
// tab (Graph on its fake server), the event loop running until the run ends
// and the messages and tasks are gone.
//
// BulkSpamCached1000: the same with every loaded message also in the
// categorised-mail cache, as a load from the store leaves it.
//
// SpamRunLeavesMail: the spam run's last step alone, timed in the main
// thread's CPU time: 1,000 messages spread among as many others as the
// argument says (every one cached) leave the list and the caches.
//
// Reported: the time per run, and in "longest_stall_ms" the longest stretch
// the main thread went without a turn of its event loop during a run (the
// largest of all iterations), in "stall_cpu_ms" the main thread's CPU time
// over that stretch, and in "busiest_cpu_ms" the most CPU time the main
// thread spent between two turns.

#include "BenchMain.h"
#include "CachedLoadedMail.h"
#include "MainThreadStalls.h"

#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "models/Email.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskBulkActions.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSet>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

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

// The tab's bulk actions over the program on fakes, and what their runs take.
struct TabRuns
{
    TabRuns() { QObject::connect(&actions, &TaskBulkActions::runFinished, &loop, &QEventLoop::quit); }

    [[nodiscard]] AppContext& context() { return rig.context(); }
    [[nodiscard]] TaskState& tasks() { return *rig.context().appState().tasks(); }

    // Starts a run and turns the event loop until it ends.
    void measure(benchmark::State& bench, const std::function<void()>& start)
    {
        const BenchClock::time_point began = BenchClock::now();
        stalls.start();
        start();
        loop.exec();
        stalls.stop();
        bench.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - began).count());
    }

    void report(benchmark::State& bench) const
    {
        bench.counters["longest_stall_ms"] = stalls.longestMs();
        bench.counters["stall_cpu_ms"] = stalls.longestCpuMs();
        bench.counters["busiest_cpu_ms"] = stalls.busiestCpuMs();
    }

    TestAppContext rig;
    TaskSelectionModel selection{tasks()};
    bench::MainThreadStalls stalls;
    TaskBulkActions actions{TaskBulkActions::dependenciesOf(rig.context()), selection};
    QEventLoop loop;
};

void BulkDelete1000(benchmark::State& bench)
{
    TabRuns runs;
    for (auto _ : bench) {
        storeTasks(runs.context());
        QSet<QUuid> ids;
        for (const EmailTask& task : runs.tasks().tasks())
            ids.insert(task.id);
        runs.selection.setSelectedTaskIds(ids);
        runs.measure(bench, [&runs] { runs.actions.performBulkDelete(false); });
        if (!runs.tasks().tasks().isEmpty())
            bench.SkipWithError("tasks left after the bulk delete");
    }
    runs.report(bench);
}
BENCHMARK(BulkDelete1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The task messages "spam0"…, stored and loaded after `others` loaded
// messages, each with a task, all selected; with every loaded message
// cached when `cached`.
void storeSpamRun(AppContext& context, const EmailAccount& account, int others, bool cached,
                  TaskSelectionModel& selection)
{
    TaskState& tasks = *context.appState().tasks();
    const QList<Email> run = BulkOperationRig::messages(u"spam"_s, taskCount, account);
    QSet<QUuid> ids;
    for (const Email& email : run) {
        context.databaseService().saveEmail(email);
        ids.insert(context.taskService().createTask(email, false, false, email.subject, tasks).id);
    }
    const QList<Email> rest = BulkOperationRig::messages(u"kept"_s, others, account);
    context.appState().mail()->setEmails(rest + run);
    if (cached)
        bench::cacheLoadedMail(*context.appState().mail());
    selection.setSelectedTaskIds(ids);
}

void runSpam(benchmark::State& bench, bool cached)
{
    TabRuns runs;
    const EmailAccount account = MailServiceRig().office365Account();
    runs.context().appState().accounts()->setAccounts({account});
    const int others = int(bench.range(0));
    MailState& mail = *runs.context().appState().mail();
    for (auto _ : bench) {
        storeSpamRun(runs.context(), account, others, cached, runs.selection);
        runs.measure(bench, [&runs] { runs.actions.bulkMarkAsSpam(); });
        if (!runs.tasks().tasks().isEmpty() || mail.emails().size() != others
            || (cached && mail.categorizedEmails().size() != others))
            bench.SkipWithError("tasks or messages left after the spam run");
    }
    runs.report(bench);
}

void BulkSpam1000(benchmark::State& bench)
{
    runSpam(bench, false);
}
BENCHMARK(BulkSpam1000)->Arg(0)->Arg(49000)->Arg(199000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BulkSpamCached1000(benchmark::State& bench)
{
    runSpam(bench, true);
}
BENCHMARK(BulkSpamCached1000)->Arg(49000)->Arg(199000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void SpamRunLeavesMail(benchmark::State& bench)
{
    TestAppContext rig;
    MailState& mail = *rig.context().appState().mail();
    const EmailAccount account = MailServiceRig().office365Account();
    const QList<Email> run = BulkOperationRig::messages(u"spam"_s, taskCount, account);
    const QList<Email> rest = BulkOperationRig::messages(u"kept"_s, int(bench.range(0)), account);
    const qsizetype stride = rest.size() / run.size() + 1;
    EmailList listed;
    QSet<EmailKey> keys;
    for (qsizetype at = 0; at < rest.size() || at / stride < run.size(); ++at) {
        if (at % stride == 0 && at / stride < run.size()) {
            listed.append(run.at(at / stride));
            keys.insert(run.at(at / stride).key());
        }
        if (at < rest.size())
            listed.append(rest.at(at));
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        // A list of its own, as a load from the store gives the state.
        EmailList loaded;
        loaded.reserve(listed.size());
        for (qsizetype at = 0; at < listed.size(); ++at)
            loaded.append(listed.shared(at));
        mail.setEmails(std::move(loaded));
        bench::cacheLoadedMail(mail);
        bench.ResumeTiming();
        mail.removeEmails(keys);
        mail.removeEmailsFromCaches(keys);
    }
    if (mail.emails().size() != rest.size() || mail.categorizedEmails().size() != rest.size())
        bench.SkipWithError("messages left after the spam run");
}
BENCHMARK(SpamRunLeavesMail)->Arg(49000)->Arg(199000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
