// Categorisation passes end to end, against the fake servers of the tests
// and a real store file.
//
// Sequential: 200 messages, each categorised by a fake Ollama server that
// takes a fixed 50 ms to answer, written back, learned from and saved. The
// counters give the pass's own cost per message beyond the model's latency.
//
// Concurrent: 60 messages categorised by the fake Gemini server under the
// client's pacing of 15 requests a minute, on a virtual clock. Waits that
// overlap in time overlap on the clock too, so the virtual minutes show what
// the batching achieves against the pacing's floor of 3.

#include "BenchMain.h"
#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"
#include "tasks/TaskServiceRig.h"

#include "fakes/FakeGeminiServer.h"

#include "models/CategoryLearning.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/GeminiService.h"
#include "services/llm/OllamaLLMProvider.h"
#include "services/llm/OllamaService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/sync/EmailProcessor.h"
#include "state/SelectionState.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 200;
constexpr std::chrono::milliseconds modelLatency{50};
constexpr int pacedMessageCount = 60;

EmailProcessor::Pass passOver(TaskServiceRig& rig, std::shared_ptr<LLMProvider> provider)
{
    EmailProcessor::Pass pass;
    pass.account = rig.providers.gmailAccount();
    pass.startDate = QDateTime(QDate(2025, 3, 8), QTime(0, 0), QTimeZone::utc());
    pass.endDate = QDateTime(QDate(2025, 3, 10), QTime(8, 0), QTimeZone::utc());
    pass.categories = {{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s}};
    pass.learning = std::make_shared<CategoryLearning>();
    pass.maxEmails = 500;
    pass.llmProvider = std::move(provider);
    return pass;
}

void addMessages(TaskServiceRig& rig, int count)
{
    const QDateTime received(QDate(2025, 3, 9), QTime(9, 0), QTimeZone::utc());
    for (int index = 0; index < count; ++index)
        rig.providers.gmail.addMessage(FakeGmailServer::message(u"m%1"_s.arg(index),
                                                                received.addSecs(60 * index).toMSecsSinceEpoch(),
                                                                {u"INBOX"_s}, u"Subject %1"_s.arg(index)));
}

// Lets every waiter that starts in this turn of the event loop start at the
// same virtual instant, then moves the clock to this wait's end unless
// another wait already took it further.
QCoro::Task<void> virtualWait(ManualClock clock, QDateTime wake, CancelToken cancel)
{
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    cancel.throwIfCancelled();
    if (wake > clock.now())
        clock.set(wake);
}

Sleeper overlappingSleeper(ManualClock clock)
{
    return Sleeper([clock](std::chrono::milliseconds duration, CancelToken cancel) {
        return virtualWait(clock, clock.now().addMSecs(duration.count()), std::move(cancel));
    });
}

void sequentialPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TaskServiceRig rig;
        SelectionState selection{rig.store.clock().clock()};
        FakeOllamaServer ollama;
        DurableCategoryWriteBack writeBack{rig.providers.service, rig.store.db()};
        EmailProcessor processor{EmailProcessor::Dependencies{rig.providers.service, rig.store.db(), writeBack,
                                                              rig.service, rig.settings, rig.preferences, rig.tasks,
                                                              selection, rig.store.clock().clock(), QTimeZone::utc()}};
        const QDateTime received(QDate(2025, 3, 9), QTime(9, 0), QTimeZone::utc());
        for (int index = 0; index < messageCount; ++index) {
            rig.providers.gmail.addMessage(FakeGmailServer::message(u"m%1"_s.arg(index),
                                                                    received.addSecs(60 * index).toMSecsSinceEpoch(),
                                                                    {u"INBOX"_s}, u"Subject %1"_s.arg(index)));
            ollama.enqueueGenerate(u"Work | Labels: Report | ActionRequired: no"_s, modelLatency);
        }
        EmailProcessor::Pass pass;
        pass.account = rig.providers.gmailAccount();
        pass.startDate = QDateTime(QDate(2025, 3, 8), QTime(0, 0), QTimeZone::utc());
        pass.endDate = QDateTime(QDate(2025, 3, 10), QTime(8, 0), QTimeZone::utc());
        pass.categories = {{QUuid::createUuid(), u"Work"_s, std::nullopt, u"#007AFF"_s}};
        pass.learning = std::make_shared<CategoryLearning>();
        pass.maxEmails = 500;
        pass.llmProvider =
            std::make_shared<OllamaLLMProvider>(OllamaService(rig.providers.http, ollama.baseURL(), u"llama3.1:8b"_s));
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        const QList<Email> result = waitForTask(processor.processEmails(std::move(pass)), std::chrono::minutes(5));
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        if (result.size() != messageCount)
            state.SkipWithError("the pass did not categorise every message");

        const double floorMs = double(messageCount * modelLatency.count());
        state.counters["total_ms"] = totalMs;
        state.counters["latency_floor_ms"] = floorMs;
        state.counters["overhead_per_message_ms"] = (totalMs - floorMs) / messageCount;
    }
}

void concurrentPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TaskServiceRig rig;
        SelectionState selection{rig.store.clock().clock()};
        FakeGeminiServer gemini;
        gemini.setReply(u"Work | Labels: Report | ActionRequired: no"_s);
        DurableCategoryWriteBack writeBack{rig.providers.service, rig.store.db()};
        EmailProcessor processor{EmailProcessor::Dependencies{rig.providers.service, rig.store.db(), writeBack,
                                                              rig.service, rig.settings, rig.preferences, rig.tasks,
                                                              selection, rig.store.clock().clock(), QTimeZone::utc()}};
        addMessages(rig, pacedMessageCount);
        ManualClock clock = rig.store.clock();
        GeminiService::Options options;
        options.endpoint = gemini.endpoint();
        options.clock = clock.clock();
        options.sleeper = overlappingSleeper(clock);
        EmailProcessor::Pass pass = passOver(rig, std::make_shared<GeminiLLMProvider>(std::make_unique<GeminiService>(
                                                      rig.providers.http, u"key"_s, nullptr, options)));
        state.ResumeTiming();

        const QDateTime virtualStart = clock.now();
        QElapsedTimer realTime;
        realTime.start();
        const QList<Email> result = waitForTask(processor.processEmails(std::move(pass)), std::chrono::minutes(5));
        if (result.size() != pacedMessageCount)
            state.SkipWithError("the pass did not categorise every message");

        state.counters["virtual_minutes"] = double(virtualStart.msecsTo(clock.now())) / 60'000.0;
        state.counters["real_ms"] = double(realTime.nsecsElapsed()) / 1e6;
    }
}

} // namespace

BENCHMARK(sequentialPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(concurrentPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
