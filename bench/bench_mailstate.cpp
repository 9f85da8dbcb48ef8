#include "StoreBenchSupport.h"

#include "models/EmailAccount.h"
#include "state/mail/MailState.h"

#include <QElapsedTimer>
#include <QThread>

using namespace qm;

namespace {

constexpr int rowCount = 50000;
constexpr int cacheSize = 10000;

const QUuid account = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111"));

// One store of 50,000 sealed messages, its settings folder and a mail state
// over both, shared by every benchmark.
struct Rig
{
    Rig()
        : store(folder.path())
        , settings(SettingsStore::pathIn(folder.path()))
    {
        store.db().saveBatch(bench::sampleEmails(rowCount, account));
        EmailAccount connected;
        connected.id = account;
        connected.email = QStringLiteral("me@example.com");
        MailStateOptions options;
        options.cacheSaveDelay = std::chrono::milliseconds(0);
        mail = std::make_unique<MailState>(store.db(), store.db().encryptionService(), settings, folder.path(),
                                           std::move(options));
        mail->setActiveAccounts({connected});
    }

    QTemporaryDir folder;
    bench::SealedStore store;
    SettingsStore settings;
    std::unique_ptr<MailState> mail;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

QHash<EmailKey, Email> fullCache()
{
    QHash<EmailKey, Email> cache;
    for (const Email& email : bench::sampleEmails(cacheSize, account))
        cache.insert(email.key(), email);
    return cache;
}

// The floor the reload is measured against: the store's own read of the rows.
void BM_FetchAllEmails(benchmark::State& state)
{
    DatabaseService& db = rig().store.db();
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
    bench::measureRawSelect(state, rig().store.db().storePath(), rowCount);
}
BENCHMARK(BM_RawSelectOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

// The whole reload into the state: the same read, then the merge, the
// published list and the cache refresh. After the untimed first run the cache
// already holds every message, as it does from the second reload of a session on.
void BM_ReloadIntoMailState(benchmark::State& state)
{
    MailState& mail = *rig().mail;
    QCoro::waitFor(mail.loadEmailsFromDatabase(true));
    for (auto _ : state) {
        QCoro::waitFor(mail.loadEmailsFromDatabase(true));
        if (mail.emails().size() != rowCount)
            state.SkipWithError("wrong message count");
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ReloadIntoMailState)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

// One save of a full cache. "main_ms" is the time the main thread spends in
// the request and in the event handling until the write is done; the
// iteration time is the whole save, from the request to the files on disk.
void BM_SaveFullCache(benchmark::State& state)
{
    MailState& mail = *rig().mail;
    mail.setCategorizedEmails(fullCache());
    bool saved = false;
    const QMetaObject::Connection heard =
        QObject::connect(&mail, &MailState::cachesSaved, &mail, [&saved](bool succeeded) { saved = succeeded; });
    double mainThread = 0;
    for (auto _ : state) {
        saved = false;
        QElapsedTimer total;
        QElapsedTimer busy;
        total.start();
        busy.start();
        mail.saveCaches();
        qint64 busyNs = busy.nsecsElapsed();
        while (!saved) {
            QThread::usleep(200);
            busy.restart();
            QCoreApplication::processEvents();
            busyNs += busy.nsecsElapsed();
        }
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
        mainThread += double(busyNs) / 1e6;
    }
    // Later benchmarks save too, after `saved` is gone.
    QObject::disconnect(heard);
    state.counters["main_ms"] = benchmark::Counter(mainThread / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * cacheSize);
}
BENCHMARK(BM_SaveFullCache)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Reading a full cache back at start-up (off the main thread).
void BM_LoadFullCache(benchmark::State& state)
{
    MailState& mail = *rig().mail;
    mail.setCategorizedEmails(fullCache());
    mail.saveCaches();
    mail.flushCaches();
    for (auto _ : state) {
        QCoro::waitFor(mail.loadCategorizedEmails());
        if (mail.categorizedEmails().size() != cacheSize)
            state.SkipWithError("wrong cache size");
    }
    state.SetItemsProcessed(state.iterations() * cacheSize);
}
BENCHMARK(BM_LoadFullCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        {{"reload / fetchAllEmails", "BM_ReloadIntoMailState", "BM_FetchAllEmails", 1.2},
         {"fetchAllEmails / raw SELECT", "BM_FetchAllEmails", "BM_RawSelectOfTheSameRows", 1.8}});
}
