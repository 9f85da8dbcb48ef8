// A date-window sync of one Office 365 account with 5,000 new messages,
// against the fake Graph server (ten pages of 500) and a real store file
// with sealed bodies, as the background sync engine runs it: the listing,
// then the saves in transactions of 200 with the event loop free between
// them. For comparison, the same 5,000 fetched copies saved into a fresh
// store once in those transactions and once one transaction per message.

#include "BenchMain.h"
#include "WaitForTask.h"
#include "sync/SyncEngineRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 5000;
constexpr int chunkSize = 200;

void addInbox(SyncEngineRig& rig)
{
    rig.mail().graph.setPageSize(500);
    for (int index = 0; index < messageCount; ++index)
        rig.addGraphInboxMessage(u"m%1"_s.arg(index), MailServiceRig::start.addSecs(-60 * (index + 1)));
}

QList<Email> fetchedCopies()
{
    SyncEngineRig source;
    addInbox(source);
    const EmailAccount account = source.mail().office365Account();
    return waitForTask(source.mail().service.fetchEmails(account, MailServiceRig::start.addDays(-7),
                                                         MailServiceRig::start, messageCount, false, {}, {}),
                       std::chrono::minutes(5))
        .emails;
}

void windowSync(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SyncEngineRig rig(true);
        rig.saveChunkSize = chunkSize;
        rig.rebuild();
        addInbox(rig);
        const EmailAccount account = rig.mail().office365Account();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const MultiAccountSyncResult pass = rig.incremental({account});
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!pass.results.first().success || rig.storedCount(account) != messageCount)
            state.SkipWithError("the sync did not store every message");
        state.counters["total_ms"] = ms;
    }
}

void saves(benchmark::State& state, bool perMessage)
{
    const QList<Email> copies = fetchedCopies();
    for (auto _ : state) {
        state.PauseTiming();
        SyncEngineRig rig(true);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        if (perMessage) {
            for (const Email& email : copies)
                rig.db().saveFetchedEmails({email});
        } else {
            for (qsizetype first = 0; first < copies.size(); first += chunkSize)
                rig.db().saveFetchedEmails(copies.mid(first, chunkSize));
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (rig.tasks.store.rowCount() != messageCount)
            state.SkipWithError("not every message was stored");
        state.counters["save_ms"] = ms;
    }
}

void savesInChunks(benchmark::State& state)
{
    saves(state, false);
}

void savesOnePerTransaction(benchmark::State& state)
{
    saves(state, true);
}

} // namespace

BENCHMARK(windowSync)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(savesInChunks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(savesOnePerTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"com.quillmarsh.*=false"_s);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
