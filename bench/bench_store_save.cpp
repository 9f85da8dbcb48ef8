#include "StoreBenchSupport.h"

using namespace qm;

namespace {

constexpr int batchSize = 10000;

// One batch of new messages into an empty store: encryption, one transaction.
void BM_SaveBatchOfNewMessages(benchmark::State& state)
{
    const QUuid account = QUuid::createUuid();
    const QList<Email> emails = bench::sampleEmails(batchSize, account);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        bench::SealedStore store(folder.path());
        state.ResumeTiming();
        store.db().saveBatch(emails);
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
}
BENCHMARK(BM_SaveBatchOfNewMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same batch saved again over its own rows, as a sync run does.
void BM_SaveBatchOverStoredMessages(benchmark::State& state)
{
    const QUuid account = QUuid::createUuid();
    const QList<Email> emails = bench::sampleEmails(batchSize, account);
    QTemporaryDir folder;
    bench::SealedStore store(folder.path());
    store.db().saveBatch(emails);
    for (auto _ : state)
        store.db().saveBatch(emails);
    state.SetItemsProcessed(state.iterations() * batchSize);
}
BENCHMARK(BM_SaveBatchOverStoredMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
