// Backs up a store of 50,000 sealed messages, then verifies the backup as a
// restore does (hash, extraction), and reports the seconds of each step, the
// archive's size and the longest stall of the main thread meanwhile. A timed
// run, not a Google Benchmark loop: each step is long and runs once.

#include "StoreBenchSupport.h"

#include "core/Background.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupFiles.h"
#include "services/backup/BackupManager.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "services/store/AccountDataReassociation.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/backups/BackupService.h"
#include "state/data/DataExportService.h"
#include "state/newsletters/NewsletterSenderScan.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace qm;

namespace {

constexpr int messageCount = 50'000;

// Measures the longest gap between turns of the main thread's event loop
// while it lives: a 1 ms timer that should fire every millisecond.
class StallMeter
{
public:
    StallMeter()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(1);
    }
    [[nodiscard]] qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct Setup
{
    explicit Setup(const QString& folder)
        : settings(folder + QStringLiteral("/preferences.json"))
        , passwords(keychain, owner, settings, false)
        , keys(keychain, passwords, false)
        , encryption(passwords, false)
        , database(encryption, folder + QStringLiteral("/QuillmarshModel.sqlite"))
        , tasks(database)
        , quota(settings)
        , state(AppState::Services{settings, keys, encryption, database, tasks, quota, http, endpoints, folder,
                                   Clock::system()},
                false)
        , reassociation(database)
        , bulkStore(database)
        , newsletterStore(database)
        , deletion({database, tasks, bulkStore, newsletterStore})
        , newsletterScan(*state.mail(), *state.preferences(), newsletterStore)
        , removal(AccountRemoval::Parts{*state.accounts(), *state.mail(), *state.tasks(), *state.preferences(),
                                        *state.processing(), newsletterScan},
                  AccountRemoval::Services{keys, deletion, settings, [](const QUuid&) {}})
        , exporter(state, reassociation, removal, QStringLiteral("http://127.0.0.1:11434"), Clock::system())
        , manager(folder + QStringLiteral("/Backups"))
        , service(BackupService::Services{state, database, exporter, manager}, BackupService::Options())
    {
        QCoro::waitFor(passwords.setupApplicationPassword());
        database.ensureStoreLoaded();
    }

    MemoryKeychain keychain;
    bench::NoOwnerCheck owner;
    SettingsStore settings;
    ApplicationPasswordService passwords;
    KeychainService keys;
    EncryptionService encryption;
    DatabaseService database;
    TaskDatabaseService tasks;
    GeminiQuotaService quota;
    HttpClient http;
    Endpoints endpoints;
    AppState state;
    AccountDataReassociation reassociation;
    BulkOperationDatabaseService bulkStore;
    NewsletterSenderDatabaseService newsletterStore;
    AccountDataDeletion deletion;
    NewsletterSenderScan newsletterScan;
    AccountRemoval removal;
    DataExportService exporter;
    BackupManager manager;
    BackupService service;
};

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("com.quillmarsh.app.*.debug=false\ncom.quillmarsh.app.*.info=false"));

    QTemporaryDir folder;
    Setup setup(folder.path());
    const QList<Email> emails = bench::sampleEmails(messageCount, QUuid::createUuid());
    for (qsizetype at = 0; at < emails.size(); at += 1000)
        setup.database.saveBatch(emails.mid(at, 1000));
    const QString store = setup.database.storePath();
    const qint64 storeBytes = BackupFiles::sizeOf(store) + BackupFiles::sizeOf(store + QStringLiteral("-wal"));

    QElapsedTimer timer;
    std::optional<StallMeter> stalls(std::in_place);
    timer.start();
    const BackupMetadata made = run(setup.service.createBackup(BackupType::manual, false));
    const double backupSeconds = seconds(timer);
    const qint64 backupStall = stalls->longestMs();

    stalls.emplace();
    timer.restart();
    const bool intact = run(setup.service.verifyBackup(made));
    const double hashSeconds = seconds(timer);
    const QString archive = setup.manager.filePath(made);
    const QString target = folder.filePath(QStringLiteral("extracted"));
    BackupFiles::makePrivateFolder(target);
    timer.restart();
    auto extract = [archive, target] {
        BackupArchive::extract(archive, target,
                               {QStringLiteral("metadata.json"), QStringLiteral("settings.json"),
                                QStringLiteral("QuillmarshModel.sqlite")});
        return true;
    };
    QCoro::Task<bool> extracting = runInBackground(extract);
    (void)run(std::move(extracting));
    const double extractSeconds = seconds(timer);
    const qint64 verifyStall = stalls->longestMs();

    std::printf("messages            %d\n", messageCount);
    std::printf("store               %.1f MB\n", double(storeBytes) / 1e6);
    std::printf("archive             %.1f MB\n", double(made.fileSize) / 1e6);
    std::printf("backup              %.2f s (longest main-thread stall %lld ms)\n", backupSeconds,
                static_cast<long long>(backupStall));
    std::printf("verify: hash        %.2f s (%s)\n", hashSeconds, intact ? "intact" : "MISMATCH");
    std::printf("verify: extract     %.2f s (longest main-thread stall over both %lld ms)\n", extractSeconds,
                static_cast<long long>(verifyStall));
    return intact ? 0 : 1;
}
