#pragma once

#include "ManualClock.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/Email.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/store/DatabaseService.h"

#include <QTemporaryDir>

#include <memory>

namespace qm {
class SqliteConnection;
}

namespace qm::test {

// A store service on a real SQLite file in a fresh temporary folder, with a
// clock the test moves. Bodies are stored as plain text unless `sealBodies`,
// which puts a real, unlocked master key behind them.
class StoreFixture
{
public:
    static const QDateTime start;

    explicit StoreFixture(bool sealBodies = false);

    [[nodiscard]] DatabaseService& db() { return *m_service; }
    [[nodiscard]] ManualClock& clock() { return m_clock; }
    [[nodiscard]] QString storePath() const { return m_dir.filePath(QStringLiteral("QuillmarshModel.sqlite")); }
    [[nodiscard]] const QTemporaryDir& folder() const { return m_dir; }
    // The master-key service behind sealed bodies; locking it makes every
    // save fail.
    [[nodiscard]] ApplicationPasswordService& passwords() { return m_passwords; }
    [[nodiscard]] EncryptionService& encryption() { return m_encryption; }

    // Runs SQL on the store's own write connection, for arranging rows that
    // the service would never write.
    void exec(const QString& sql);
    // Makes the store refuse to insert or update the rows of the message with
    // this id, as a constraint of the row would; the other rows are taken.
    void refuseMessage(const QString& id);
    // One value of the first row of `sql`, as text (NULL as "NULL").
    [[nodiscard]] QString scalar(const QString& sql);
    [[nodiscard]] qint64 rowCount(const QString& where = {});

    // Takes the one-row-per-(message id, account) rule off the store's
    // message table, so that a test can hold a message twice for its account
    // as a damaged or hand-edited store may. The table's rows stay; its
    // indexes and triggers go.
    static void allowDuplicateRows(SqliteConnection& connection);

    // A message with every optional field empty.
    [[nodiscard]] static Email email(const QString& id, const QUuid& account,
                                     const QDateTime& received = start.addDays(-1));
    // A message with every field set, text beyond Latin-1 included.
    [[nodiscard]] static Email fullEmail(const QString& id, const QUuid& account);

    // Random bytes written over one page of a store file.
    struct PageDamage
    {
        qint64 offset = 0;
        QByteArray bytes;
    };
    // Writes random bytes over the page holding the last rows of `table` in
    // the closed store file at `path`, as a failing disk would: the store
    // still opens, while a read of every row, an insert and SQLite's check
    // meet the damage. The same bytes every time.
    static PageDamage damageLastRowsPage(const QString& path, const QString& table);
    // The bytes of the file at `path` where `damage` was written.
    [[nodiscard]] static QByteArray bytesAt(const QString& path, const PageDamage& damage);

private:
    QTemporaryDir m_dir;
    ManualClock m_clock{start};
    MemoryKeychain m_keychain;
    FakeOwnerAuthenticator m_authenticator;
    SettingsStore m_settings;
    ApplicationPasswordService m_passwords;
    EncryptionService m_encryption;
    std::unique_ptr<DatabaseService> m_service;
};

} // namespace qm::test
