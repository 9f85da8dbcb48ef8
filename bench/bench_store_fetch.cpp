#include "StoreBenchSupport.h"

#include "platform/sqlite/SqliteConnection.h"
#include "services/store/EmailRow.h"

#include <sqlite3.h>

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
BENCHMARK(BM_FetchAllEmails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The floor: the same query on a fresh read connection, every column of every
// row touched through the SQLite API, nothing decoded or copied.
qint64 rawSelect(const QString& path)
{
    static const QByteArray sql =
        QStringLiteral("SELECT %1 FROM EmailEntity ORDER BY receivedDate DESC").arg(EmailRow::columns()).toUtf8();
    SqliteConnection connection = SqliteConnection::open(path, SqliteConnection::OpenMode::readOnly);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle(), sql.constData(), -1, &statement, nullptr);
    qint64 rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, column));
            benchmark::DoNotOptimize(sqlite3_column_bytes(statement, column));
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

void BM_RawSelectOfTheSameRows(benchmark::State& state)
{
    const QString path = filledStore().db().storePath();
    benchmark::DoNotOptimize(rawSelect(path));
    for (auto _ : state) {
        if (rawSelect(path) != rowCount)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_RawSelectOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
