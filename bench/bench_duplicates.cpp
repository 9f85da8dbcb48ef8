#include "MainThreadStalls.h"
#include "StoreBenchSupport.h"

#include "platform/sqlite/SqliteConnection.h"
#include "services/store/PersistentContainer.h"
#include "store/StoreFixture.h"

using namespace qm;

namespace {

constexpr int messageCount = 50000;

// 50,000 stored messages over two accounts, one in twenty stored twice for
// its account: what the Data tab counts and removes. Besides the time of a
// call, "longest_stall_ms" is the longest the main thread went without a turn
// of its event loop meanwhile, and "stall_cpu_ms" the thread's CPU time in it.
class StoreWithDuplicates
{
public:
    StoreWithDuplicates()
        : m_store(m_folder.path())
    {
        const QList<Email> work = bench::sampleEmails(messageCount / 2, QUuid::createUuid());
        const QList<Email> home = bench::sampleEmails(messageCount / 2, QUuid::createUuid());
        m_store.db().saveBatch(work);
        m_store.db().saveBatch(home);
        allowDuplicateRows();
        addDuplicates();
    }

    // The schema keeps one row per (message id, account); a store damaged or
    // edited by hand may not, and that is what the removal is for.
    void allowDuplicateRows()
    {
        SqliteConnection& connection = m_store.db().persistentContainer().connection();
        test::StoreFixture::allowDuplicateRows(connection);
        // What the store indexes for the count and removal.
        connection.execute(
            QStringLiteral("CREATE INDEX EmailEntity_id_account ON EmailEntity (id, providerAccountId)"));
    }

    void addDuplicates()
    {
        m_store.db().persistentContainer().connection().execute(
            QStringLiteral("INSERT INTO EmailEntity SELECT * FROM EmailEntity WHERE rowid % 20 = 0"));
    }

    [[nodiscard]] DatabaseService& db() { return m_store.db(); }

private:
    QTemporaryDir m_folder;
    bench::SealedStore m_store;
};

// The store's answer, the event loop running until it comes.
qint64 settle(QCoro::Task<qint64> task)
{
    return QCoro::waitFor(std::move(task));
}

void reportStalls(benchmark::State& state, const bench::MainThreadStalls& stalls)
{
    state.counters["longest_stall_ms"] = stalls.longestMs();
    state.counters["stall_cpu_ms"] = stalls.longestCpuMs();
}

void BM_DuplicateCount(benchmark::State& state)
{
    StoreWithDuplicates store;
    bench::MainThreadStalls stalls;
    qint64 surplus = 0;
    for (auto _ : state) {
        stalls.start();
        surplus = settle(store.db().duplicateEmailCount());
        stalls.stop();
    }
    state.counters["surplus"] = double(surplus);
    reportStalls(state, stalls);
}
BENCHMARK(BM_DuplicateCount)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DuplicateRemoval(benchmark::State& state)
{
    StoreWithDuplicates store;
    bench::MainThreadStalls stalls;
    qint64 removed = 0;
    for (auto _ : state) {
        stalls.start();
        removed = settle(store.db().deduplicateEmailsByMessageId());
        stalls.stop();
        state.PauseTiming();
        store.addDuplicates();
        state.ResumeTiming();
    }
    state.counters["removed"] = double(removed);
    reportStalls(state, stalls);
}
BENCHMARK(BM_DuplicateRemoval)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
