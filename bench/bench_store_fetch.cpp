#include "StoreBenchSupport.h"

using namespace qm;

namespace {

constexpr int rowCount = 50000;

// One store of 50,000 sealed messages shared by both benchmarks.
bench::SealedStore& filledStore()
{
    static QTemporaryDir folder;
    static bench::SealedStore store(folder.path());
    static const bool filled = [] {
        store.db().saveBatch(bench::sampleEmails(rowCount, QUuid::createUuid()));
        return true;
    }();
    Q_UNUSED(filled);
    return store;
}

// The full load as the application does it: every row read, decoded and
// decrypted. One untimed load first: the very first one after the store was
// filled also pays for the process's heap growing to hold 50,000 messages.
void BM_FetchAllEmails(benchmark::State& state)
{
    DatabaseService& db = filledStore().db();
    benchmark::DoNotOptimize(QCoro::waitFor(db.fetchAllEmails()).size());
    for (auto _ : state) {
        const QList<Email> emails = QCoro::waitFor(db.fetchAllEmails());
        if (emails.size() != rowCount)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(emails.data());
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_FetchAllEmails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

void BM_RawSelectOfTheSameRows(benchmark::State& state)
{
    bench::measureRawSelect(state, filledStore().db().storePath(), rowCount);
}
BENCHMARK(BM_RawSelectOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv, {{"fetchAllEmails / raw SELECT", "BM_FetchAllEmails", "BM_RawSelectOfTheSameRows", 1.8}});
}
