/*
 * Gives tests a real SQLite store, with ways to arrange, inspect and break its content. The
 * constructor readies the key service first and opens the store on top of it. The instance helpers
 * then work through the store's own connection: `exec` changes rows, `scalar` and `rowCount` read
 * them, and `refuseMessage` plants triggers. The static helpers use no fixture state, only the
 * connection, file path or values handed to them.
 */
#include "store/StoreFixture.h"

#include "WaitForTask.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteStatement.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <stdexcept>

namespace qm::test {

// Fixed and in UTC, so dates derived from it don't shift with the machine's clock or time zone.
const QDateTime StoreFixture::start(QDate(2025, 6, 15), QTime(12, 0), QTimeZone::utc());

StoreFixture::StoreFixture(bool sealBodies)
    : m_passwords(m_keychain, m_authenticator, m_settings, false)
    , m_encryption(m_passwords, !sealBodies)
{
    // The password setup is a task, so it is run to its end here. That is why the store service is
    // created in the body and not in the initialiser list: the key has to be in place first.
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
    // Trigger names must be unique within a database, so the number grows with each trigger for
    // the life of the process: the first call makes refuse_message_1 and refuse_message_2, the
    // next 3 and 4.
    static int triggers = 0;
    for (const char* event : {"INSERT", "UPDATE"}) {
        // A trigger cannot hold bound parameters, so the id is put into the SQL as a literal with
        // its quotes doubled: a'b becomes 'a''b'. The last two values go in with one `arg` call,
        // so a %1 inside the id is not taken for a placeholder.
        exec(QStringLiteral("CREATE TRIGGER refuse_message_%1 BEFORE %2 ON EmailEntity WHEN NEW.id = '%3' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(++triggers)
                 .arg(QLatin1String(event), QString(id).replace(u'\'', QStringLiteral("''"))));
    }
}

// Reads the first column only. No row at all and an SQL NULL both come back as "NULL", so a caller
// can't tell them apart.
QString StoreFixture::scalar(const QString& sql)
{
    SqliteStatement statement = m_service->persistentContainer().connection().prepare(sql);
    if (!statement.step() || statement.isNull(0))
        return QStringLiteral("NULL");
    return statement.text(0);
}

// `where` is raw SQL without the keyword; an empty one counts the whole table.
qint64 StoreFixture::rowCount(const QString& where)
{
    const QString clause = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    return scalar(QStringLiteral("SELECT count(*) FROM EmailEntity") + clause).toLongLong();
}

// SQLite can't drop a UNIQUE constraint from an existing table, so the table is rebuilt: its own
// CREATE statement is edited, the rows are copied over, and the new table takes the old name.
void StoreFixture::allowDuplicateRows(SqliteConnection& connection)
{
    QString sql;
    {
        // The inner scope ends this statement before the table is dropped; SQLite refuses to drop
        // a table while a read is still open on the connection.
        SqliteStatement schema = connection.prepare(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'EmailEntity'"));
        schema.step();
        sql = schema.text(0);
    }
    // The pattern follows the constraint as the schema spells it, with its leading comma. If the
    // schema's wording or column order changes, this must change too, or the constraint stays.
    sql.replace(QRegularExpression(QStringLiteral(",\\s*UNIQUE \\(id, providerAccountId\\)")), QString());
    sql.replace(QStringLiteral("CREATE TABLE EmailEntity"), QStringLiteral("CREATE TABLE EmailEntityLoose"));
    connection.execute(sql);
    // `SELECT *` pairs columns by position, which holds because both tables come from the same
    // CREATE text.
    connection.execute(QStringLiteral("INSERT INTO EmailEntityLoose SELECT * FROM EmailEntity"));
    connection.execute(QStringLiteral("DROP TABLE EmailEntity"));
    connection.execute(QStringLiteral("ALTER TABLE EmailEntityLoose RENAME TO EmailEntity"));
}

// The texts derive from the id, so a test can tell which message it holds: "m1" gets the subject
// "Subject of m1" and the snippet "Body of m1".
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

Email StoreFixture::fullEmail(const QString& id, const QUuid& account)
{
    // The class name is needed here: the local variable `email` already hides the function of the
    // same name.
    Email email = StoreFixture::email(id, account);
    email.from = {QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com")};
    email.to = {{QStringLiteral("Bo"), QStringLiteral("bo@example.com")},
                {std::nullopt, QStringLiteral("nameless@example.com")},
                {QStringLiteral("Cy"), QStringLiteral("cy@example.com")}};
    email.cc = {{QStringLiteral("Di"), QStringLiteral("di@example.com")}};
    // The emoji takes two UTF-16 units and four UTF-8 bytes, so a wrong length or encoding on the
    // way to the store and back shows up.
    email.body = QStringLiteral("<p>Grüße — 👋</p>");
    email.bodyFormat = BodyFormat::html;
    email.category = QStringLiteral("Work");
    email.secondaryLabels = {SecondaryLabel::travel, SecondaryLabel::food};
    email.customLabelIds = {QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"))};
    email.isRead = true;
    email.hasAttachments = true;
    email.labels = {QStringLiteral("QM-Work"), QStringLiteral("Inbox")};
    email.labelsVersion = QStringLiteral("W/\"CQAAABYAAAA7\"");
    email.inInbox = false;
    // 11:00 UTC on 15 June 2025, after the default received date of noon the day before.
    email.archivedAt = start.addSecs(-3600);
    email.conversationId = QStringLiteral("conv-1");
    email.messageId = QStringLiteral("<m1@example.com>");
    email.inReplyTo = QStringLiteral("<m0@example.com>");
    email.references = QStringLiteral("<m0@example.com>");
    email.isSentByUser = true;
    // 1,099,511,627,776, too big for 32 bits, so a narrowing anywhere on the way changes the
    // value.
    email.lastActionVerb = Q_INT64_C(1) << 40;
    email.replyTo = QStringLiteral("reply@example.com");
    email.returnPath = QStringLiteral("bounce@example.com");
    email.authenticationResults = QStringLiteral("spf=pass");
    email.xMailer = QStringLiteral("Mailer 1.0");
    email.extractedLinkDomains = {QStringLiteral("example.com")};
    email.phishingSignals = {
        {PhishingSignalType::replyToMismatch, PhishingSeverity::medium, QStringLiteral("Reply-To differs")}};
    email.phishingRisk = PhishingRisk::medium;
    email.phishingLLMReason = QStringLiteral("Looks fine");
    return email;
}

namespace {

// The root page of `table` and the page size, as the schema gives them.
std::pair<qint64, qint64> rootAndPageSize(const QString& path, const QString& table)
{
    // The connection lives only in this function, so it is gone before the caller writes to the
    // file directly.
    SqliteConnection connection = SqliteConnection::open(path, SqliteConnection::OpenMode::readOnly);
    SqliteStatement root = connection.prepare(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = ?"));
    root.bindAll(table);
    if (!root.step())
        throw std::runtime_error("no such table");
    SqliteStatement size = connection.prepare(QStringLiteral("PRAGMA page_size"));
    size.step();
    return {root.integer(0), size.integer(0)};
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The cast to `quint8` keeps a
// byte of 0x80 or more from being sign-extended over the higher bits.
quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

} // namespace

StoreFixture::PageDamage StoreFixture::damageLastRowsPage(const QString& path, const QString& table)
{
    constexpr char leafTablePage = 0x0D;
    constexpr char interiorTablePage = 0x05;
    constexpr qsizetype rightMostPointer = 8;
    const auto [root, pageSize] = rootAndPageSize(path, table);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot open the store file");
    // Down the right-most edge of the table's tree to its last leaf.
    qint64 page = root;
    // Pages count from 1, so with 4096-byte pages page 3 starts at byte 8192. Each interior page
    // leads to its right-most child, which holds the highest row ids, until a leaf is reached. A
    // small table's root is itself the leaf.
    for (;;) {
        file.seek((page - 1) * pageSize);
        const QByteArray header = file.read(12);
        if (header.at(0) == leafTablePage)
            break;
        // Index pages carry other type bytes, so the name of an index ends here instead of
        // damaging the wrong tree.
        if (header.at(0) != interiorTablePage)
            throw std::runtime_error("not a table page");
        page = bigEndian32(header, rightMostPointer);
    }
    // The fixed seed makes the bytes the same on each run.
    QRandomGenerator random(35);
    PageDamage damage{(page - 1) * pageSize, QByteArray(pageSize, Qt::Uninitialized)};
    for (char& byte : damage.bytes)
        byte = char(random.bounded(256));
    file.seek(damage.offset);
    file.write(damage.bytes);
    return damage;
}

// Gives an empty array if the file can't be opened. Comparing the result with `damage.bytes` tells
// whether the damaged page is still in place.
QByteArray StoreFixture::bytesAt(const QString& path, const PageDamage& damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(damage.offset))
        return {};
    return file.read(damage.bytes.size());
}

} // namespace qm::test
