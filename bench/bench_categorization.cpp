// The sequential categorisation pass end to end: 200 messages fetched from
// the fake Gmail server, each categorised by a fake Ollama server that takes
// a fixed 50 ms to answer, written back, turned into learning examples and
// saved to a real store file. The counters give the pass's own cost per
// message beyond the model's latency.

#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"
#include "tasks/TaskServiceRig.h"

#include "models/CategoryLearning.h"
#include "services/llm/OllamaLLMProvider.h"
#include "services/llm/OllamaService.h"
#include "state/EmailProcessor.h"
#include "state/SelectionState.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 200;
constexpr std::chrono::milliseconds modelLatency{50};

void sequentialPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TaskServiceRig rig;
        SelectionState selection{rig.store.clock().clock()};
        FakeOllamaServer ollama;
        EmailProcessor processor{EmailProcessor::Dependencies{rig.providers.service, rig.store.db(), rig.service,
                                                              rig.settings, rig.preferences, rig.tasks, selection,
                                                              rig.store.clock().clock(), QTimeZone::utc()}};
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

} // namespace

BENCHMARK(sequentialPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
