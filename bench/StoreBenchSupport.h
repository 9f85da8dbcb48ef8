#pragma once

#include "BenchRatios.h"

#include "models/Email.h"
#include "platform/MemoryKeychain.h"
#include "platform/OwnerAuthenticator.h"
#include "platform/SettingsStore.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/store/DatabaseService.h"
#include "services/store/EmailRow.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace qm::bench {

// The owner check is never reached: the key is created, not unlocked.
class NoOwnerCheck : public OwnerAuthenticator
{
public:
    QCoro::Task<OwnerAuthenticationResult> authenticate(QString) override
    {
        co_return OwnerAuthenticationResult::succeeded();
    }
};

// A store on a real file with a real, unlocked master key, so bodies are sealed
// as they are for the user.
class SealedStore
{
public:
    explicit SealedStore(const QString& folder)
        : m_passwords(m_keychain, m_owner, m_settings, false)
        , m_encryption(m_passwords, false)
    {
        QCoro::waitFor(m_passwords.setupApplicationPassword());
        m_service = std::make_unique<DatabaseService>(m_encryption, folder + QStringLiteral("/QuillmarshModel.sqlite"));
        m_service->ensureStoreLoaded();
    }

    [[nodiscard]] DatabaseService& db() { return *m_service; }

private:
    MemoryKeychain m_keychain;
    NoOwnerCheck m_owner;
    SettingsStore m_settings;
    ApplicationPasswordService m_passwords;
    EncryptionService m_encryption;
    std::unique_ptr<DatabaseService> m_service;
};

// Messages shaped like real mail: a 2 KB body, a few recipients and labels.
inline QList<Email> sampleEmails(int count, const QUuid& account)
{
    const QString body =
        QString(QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n")).repeated(35);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    QList<Email> emails;
    emails.reserve(count);
    for (int i = 0; i < count; ++i) {
        Email email;
        email.id = QStringLiteral("AAMkAGI2TG93AAA%1").arg(i);
        email.subject = QStringLiteral("Quarterly report %1").arg(i);
        email.from = {QStringLiteral("Reports"), QStringLiteral("reports@example.com")};
        email.to = {{QStringLiteral("Me"), QStringLiteral("me@example.com")},
                    {std::nullopt, QStringLiteral("team@example.com")}};
        email.body = body;
        email.snippet = body.left(120);
        email.receivedDate = start.addSecs(qint64(i) * 61);
        email.category = QStringLiteral("Work");
        email.secondaryLabels = {SecondaryLabel::report};
        email.labels = {QStringLiteral("QM-Work")};
        email.providerAccountId = account;
        email.inInbox = true;
        email.conversationId = QStringLiteral("conv-%1").arg(i / 3);
        email.extractedLinkDomains = {QStringLiteral("example.com")};
        emails.append(email);
    }
    return emails;
}

// The floor of a full load: the same query on a fresh read connection, every
// column of every row touched through the SQLite API, nothing decoded or
// copied. Returns the rows read.
inline qint64 rawSelect(const QString& path)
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

// Reads every row raw, as many times as the benchmark asks; `rows` is how
// many there are.
inline void measureRawSelect(benchmark::State& state, const QString& path, qint64 rows)
{
    benchmark::DoNotOptimize(rawSelect(path));
    for (auto _ : state) {
        if (rawSelect(path) != rows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// The program's folders in `home` and debug logging off, as a release build
// would run.
inline void runQuietlyIn(const QTemporaryDir& home)
{
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QLoggingCategory::setFilterRules(
        QStringLiteral("com.quillmarsh.app.*.debug=false\ncom.quillmarsh.app.*.info=false"));
}

// Runs the benchmarks quietly in a temporary home; then prints `ratios`.
// The repetitions of the benchmarks run in random order unless the command
// line says otherwise, so that both sides of a ratio meet the same load.
inline int runBenchmarks(int argc, char** argv, std::vector<Ratio> ratios = {})
{
    QTemporaryDir home;
    runQuietlyIn(home);
    QCoreApplication app(argc, argv);
    std::vector<char*> arguments(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaved);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace qm::bench
