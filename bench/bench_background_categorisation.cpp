// One background categorisation batch of 100 messages among 20,000 loaded,
// against the fake servers of the tests and a real store file: each message
// is asked of a fake Ollama server that takes a fixed 50 ms to answer, then
// recorded in memory, the learning, the cache and its stored row, and
// written back to the fake Gmail server (argument 1; 0 leaves the account
// unlisted, so nothing is written back). The counters give the batch's own
// cost per message beyond the model's latency.

#include "BenchMain.h"
#include "WaitForTask.h"
#include "state/BackgroundRig.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int batchSize = 100;
constexpr int loadedCount = 20'000;
constexpr std::chrono::milliseconds modelLatency{50};

void backgroundBatch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BackgroundRig rig;
        const EmailAccount account = rig.provider.gmailAccount();
        // Argument 0: the account is not listed, so nothing is written back.
        if (state.range(0) == 1)
            rig.state().accounts()->setAccounts({account});
        QList<Email> emails;
        emails.reserve(loadedCount);
        for (int index = 0; index < loadedCount; ++index) {
            Email email = rig.email(u"m%1"_s.arg(index), account, index);
            email.body = u"A body of a few words, as most mail has."_s;
            if (index >= batchSize)
                email.category = u"Work"_s;
            else
                rig.provider.gmail.addMessage(
                    FakeGmailServer::message(email.id, email.receivedDate.toMSecsSinceEpoch()));
            emails.append(email);
        }
        rig.storeAndLoad(emails);
        for (int index = 0; index < batchSize; ++index)
            rig.ollama.enqueueGenerate(u"News"_s, modelLatency);
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        const int categorised =
            waitForTask(rig.categorisation->performBackgroundCategorization(batchSize), std::chrono::minutes(5));
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        if (categorised != batchSize)
            state.SkipWithError("the batch did not categorise every message");

        const double floorMs = double(batchSize * modelLatency.count());
        state.counters["total_ms"] = totalMs;
        state.counters["latency_floor_ms"] = floorMs;
        state.counters["overhead_per_message_ms"] = (totalMs - floorMs) / batchSize;
    }
}

} // namespace

BENCHMARK(backgroundBatch)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
