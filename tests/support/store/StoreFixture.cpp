#include "store/StoreFixture.h"

#include "WaitForTask.h"

#include "platform/sqlite/SqliteConnection.h"

#include <QTimeZone>

namespace qm::test {

const QDateTime StoreFixture::start(QDate(2025, 6, 15), QTime(12, 0), QTimeZone::utc());

StoreFixture::StoreFixture(bool sealBodies)
    : m_passwords(m_keychain, m_authenticator, m_settings, false)
    , m_encryption(m_passwords, !sealBodies)
{
    if (sealBodies)
        waitForTask(m_passwords.setupApplicationPassword());
    m_service = std::make_unique<DatabaseService>(m_encryption, storePath(), false, m_clock.clock());
}

void StoreFixture::exec(const QString& sql)
{
    m_service->persistentContainer().connection().execute(sql);
}

void StoreFixture::refuseMessage(const QString& id)
{
    static int triggers = 0;
    for (const char* event : {"INSERT", "UPDATE"}) {
        exec(QStringLiteral("CREATE TRIGGER refuse_message_%1 BEFORE %2 ON EmailEntity WHEN NEW.id = '%3' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(++triggers)
                 .arg(QLatin1String(event), QString(id).replace(u'\'', QStringLiteral("''"))));
    }
}

QString StoreFixture::scalar(const QString& sql)
{
    SqliteStatement statement = m_service->persistentContainer().connection().prepare(sql);
    if (!statement.step() || statement.isNull(0))
        return QStringLiteral("NULL");
    return statement.text(0);
}

qint64 StoreFixture::rowCount(const QString& where)
{
    const QString clause = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    return scalar(QStringLiteral("SELECT count(*) FROM EmailEntity") + clause).toLongLong();
}

Email StoreFixture::email(const QString& id, const QUuid& account, const QDateTime& received)
{
    Email email;
    email.id = id;
    email.subject = QStringLiteral("Subject of ") + id;
    email.from = {QStringLiteral("Sender"), QStringLiteral("sender@example.com")};
    email.to = {{std::nullopt, QStringLiteral("me@example.com")}};
    email.body = QStringLiteral("<p>Body of ") + id + QStringLiteral("</p>");
    email.snippet = QStringLiteral("Body of ") + id;
    email.receivedDate = received;
    email.providerAccountId = account;
    return email;
}

} // namespace qm::test
