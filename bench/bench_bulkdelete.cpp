// The email list's bulk delete of 10,000 of 50,000 loaded Office 365
// messages: every loaded message stored and in the categorised-mail cache,
// as a load from the store leaves them, one deleted message in fifty with a
// task; the run goes through the program's bulk road (MessageActions) in
// Graph batches of 20 on the fake server, the event loop turning until it
// ends and the messages are gone.
//
// Reported: the time of the whole run, and in "longest_stall_ms" the longest
// stretch the main thread went without a turn of its event loop (each
// answered batch is handled in one such stretch), in "stall_cpu_ms" the main
// thread's CPU time over that stretch, and in "busiest_cpu_ms" the most CPU
// time the main thread spent between two turns; the largest of all
// iterations.

#include "BenchMain.h"
#include "CachedLoadedMail.h"
#include "MainThreadStalls.h"

#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int loadedCount = 50000;
constexpr int deletedCount = 10000;
constexpr int taskEvery = 50;

using BenchClock = std::chrono::steady_clock;

// The run's messages "del0"… spread evenly among the others, all stored,
// loaded and cached; every fiftieth run message with a task.
QList<Email> storeMailbox(AppContext& context, const EmailAccount& account)
{
    const QList<Email> run = BulkOperationRig::messages(u"del"_s, deletedCount, account);
    const QList<Email> rest = BulkOperationRig::messages(u"kept"_s, loadedCount - deletedCount, account);
    const qsizetype stride = loadedCount / deletedCount;
    QList<Email> loaded;
    loaded.reserve(loadedCount);
    for (qsizetype at = 0; at < rest.size(); ++at) {
        if (at % (stride - 1) == 0 && at / (stride - 1) < run.size())
            loaded.append(run.at(at / (stride - 1)));
        loaded.append(rest.at(at));
    }
    context.databaseService().saveBatch(loaded);
    AppState& state = context.appState();
    for (qsizetype at = 0; at < run.size(); at += taskEvery)
        context.taskService().createTask(run.at(at), false, false, run.at(at).subject, *state.tasks());
    state.mail()->setEmails(loaded);
    bench::cacheLoadedMail(*state.mail());
    return run;
}

void BulkDelete(benchmark::State& bench)
{
    bench::MainThreadStalls stalls;
    for (auto _ : bench) {
        TestAppContext rig;
        const EmailAccount account = MailServiceRig().office365Account();
        rig.context().appState().accounts()->setAccounts({account});
        const QList<Email> run = storeMailbox(rig.context(), account);

        const BenchClock::time_point began = BenchClock::now();
        stalls.start();
        QCoro::Task<MessageActions::Run> running =
            rig.context().messageActions().runBulk(BulkEmailAction::delete_, run, false);
        const MessageActions::Run done = waitForTask(std::move(running));
        stalls.stop();
        bench.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - began).count());
        if (done.result.successfulEmailIds.size() != deletedCount
            || rig.context().appState().mail()->emails().size() != loadedCount - deletedCount)
            bench.SkipWithError("messages left after the bulk delete");
    }
    bench.counters["longest_stall_ms"] = stalls.longestMs();
    bench.counters["stall_cpu_ms"] = stalls.longestCpuMs();
    bench.counters["busiest_cpu_ms"] = stalls.busiestCpuMs();
}
BENCHMARK(BulkDelete)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
