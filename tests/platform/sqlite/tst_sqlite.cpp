/*
 * Exercises the SQLite wrapper against real database files: binding and reading values,
 * transactions and their nesting, lock conflicts, schema migration and write-ahead logging. Each
 * test starts with a path in a new temporary directory, and the first connection it opens creates
 * the file. Failures are expected as SqliteError exceptions, and the tests then check what the
 * file and connection look like afterwards. Transactions roll back when they leave scope without a
 * commit, so the inner blocks matter.
 */
#include "TestMain.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "platform/sqlite/SqliteMigrationLadder.h"
#include "platform/sqlite/SqliteTransaction.h"

#include <QTemporaryDir>

#include <sqlite3.h>

namespace tst_sqlite {

using namespace qm;
using namespace Qt::StringLiterals;

class TestSqlite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void bindsEachKindInItsStoredForm();
    void transactionCommitsWholeOrNothing();
    void nestedTransactionIsPartOfTheOuterOne();
    void beginGivesUpWhenAnotherWriterHoldsTheLock();
    void ladderAppliesMissingStepsInOrder();
    void failedStepLeavesTheFileAtItsVersion();
    void ladderRefusesANewerFile();
    void writeAheadLogLetsAReaderSeeCommittedRowsOnly();

private:
    [[nodiscard]] SqliteConnection openFresh();

    // Owns the directory on disk and deletes it when replaced or destroyed; m_path is only usable
    // while it lives.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Qt Test calls this before every test function. Replacing the old directory removes its database,
// so no test sees rows or a version left by another.
void TestSqlite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(u"test.sqlite"_s);
}

SqliteConnection TestSqlite::openFresh()
{
    return SqliteConnection::open(m_path, SqliteConnection::OpenMode::readWriteCreate);
}

void TestSqlite::bindsEachKindInItsStoredForm()
{
    SqliteConnection db = openFresh();
    // In a STRICT table, an ANY column keeps each value in the type it was bound with. Ordinary
    // columns could convert it, and the typeof checks below would prove less.
    db.execute(u"CREATE TABLE t (a ANY, b ANY, c ANY, d ANY, e ANY, f ANY, g ANY, h ANY, i ANY) STRICT"_s);

    // One hour ahead of UTC, so the instant is 11:30:15.250 UTC. It is stored as milliseconds
    // since the epoch; the offset itself is not kept, and the comparison below is by instant.
    const QDateTime when(QDate(2025, 3, 1), QTime(12, 30, 15, 250), QTimeZone(3600));
    const QUuid uuid = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
    const std::optional<QString> none;
    db.prepare(u"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s)
        .bindAll(true, qint64(1) << 40, 0.5, u"Grüße 🙂"_s, QByteArray("\0\x01", 2), QByteArray(), when, uuid, none)
        .run();

    // Result columns count from 0, so 9, 10 and 11 are the types of f, g and h.
    SqliteStatement read = db.prepare(u"SELECT a, b, c, d, e, f, g, h, i, typeof(f), typeof(g), typeof(h) FROM t"_s);
    QVERIFY(read.step());
    QCOMPARE(read.integer(0), 1);
    QCOMPARE(read.integer(1), qint64(1) << 40);
    QCOMPARE(read.real(2), 0.5);
    QCOMPARE(read.text(3), u"Grüße 🙂"_s);
    QCOMPARE(read.blob(4), QByteArray("\0\x01", 2));
    // An empty byte array is a value, not a missing one.
    QCOMPARE(read.text(9), u"blob"_s);
    QCOMPARE(read.text(10), u"integer"_s);
    QCOMPARE(read.date(6), when);
    QCOMPARE(read.integer(6), when.toMSecsSinceEpoch());
    QCOMPARE(read.text(11), u"text"_s);
    // Bound from lower-case text but stored in upper case, which matters to any query that
    // compares the column as text.
    QCOMPARE(read.text(7), u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s);
    QCOMPARE(read.optionalText(8), std::nullopt);
    QCOMPARE(read.optionalBool(0), true);
    QVERIFY(!read.step());
}

void TestSqlite::transactionCommitsWholeOrNothing()
{
    SqliteConnection db = openFresh();
    db.execute(u"CREATE TABLE t (v INTEGER NOT NULL UNIQUE)"_s);
    {
        SqliteTransaction transaction(db);
        db.execute(u"INSERT INTO t VALUES (1)"_s);
        transaction.commit();
    }
    // The exception leaves the block before the handler runs, so the transaction's destructor has
    // already rolled back when the checks begin.
    try {
        SqliteTransaction transaction(db);
        db.execute(u"INSERT INTO t VALUES (2)"_s);
        db.execute(u"INSERT INTO t VALUES (1)"_s);
        transaction.commit();
        QFAIL("a duplicate must fail");
    } catch (const SqliteError& error) {
        // This is the extended code, which names the kind of constraint, not just
        // SQLITE_CONSTRAINT.
        QCOMPARE(error.code(), SQLITE_CONSTRAINT_UNIQUE);
    }
    QVERIFY(!db.isInTransaction());
    SqliteStatement count = db.prepare(u"SELECT group_concat(v) FROM t"_s);
    QVERIFY(count.step());
    // Only 1 remains: the insert of 2 had succeeded but went with the failed one.
    QCOMPARE(count.text(0), u"1"_s);
}

// An operation with a transaction of its own, run inside a caller's: the
// caller commits or drops both, and a failed inner part is undone alone.
void TestSqlite::nestedTransactionIsPartOfTheOuterOne()
{
    SqliteConnection db = openFresh();
    db.execute(u"CREATE TABLE t (v INTEGER NOT NULL UNIQUE)"_s);
    const auto contents = [&db] {
        // The subquery fixes the order, and coalesce turns the NULL that group_concat gives for an
        // empty table into empty text.
        SqliteStatement read = db.prepare(u"SELECT coalesce(group_concat(v), '') FROM (SELECT v FROM t ORDER BY v)"_s);
        return read.step() ? read.text(0) : QString();
    };
    {
        SqliteTransaction outer(db);
        db.execute(u"INSERT INTO t VALUES (1)"_s);
        {
            SqliteTransaction inner(db);
            db.execute(u"INSERT INTO t VALUES (2)"_s);
            inner.commit();
        }
        // Inserting 3 works, then 1 clashes. Undoing the inner part removes 3 but keeps 1 and 2,
        // and the outer transaction stays open.
        try {
            SqliteTransaction inner(db);
            db.execute(u"INSERT INTO t VALUES (3)"_s);
            db.execute(u"INSERT INTO t VALUES (1)"_s);
            inner.commit();
            QFAIL("a duplicate must fail");
        } catch (const SqliteError&) {
        }
        QVERIFY(db.isInTransaction());
        outer.commit();
    }
    QCOMPARE(contents(), u"1,2"_s);
    {
        SqliteTransaction outer(db);
        // Destroyed before outer, being declared later. Its commit does not make 4 permanent:
        // outer ends without a commit, so 4 is dropped and the contents stay at 1,2.
        SqliteTransaction inner(db);
        db.execute(u"INSERT INTO t VALUES (4)"_s);
        inner.commit();
    }
    QVERIFY(!db.isInTransaction());
    QCOMPARE(contents(), u"1,2"_s);
}

void TestSqlite::beginGivesUpWhenAnotherWriterHoldsTheLock()
{
    SqliteConnection first = openFresh();
    first.enableWriteAheadLog();
    SqliteConnection second = SqliteConnection::open(m_path, SqliteConnection::OpenMode::readWrite);
    // Keeps the expected failure quick; the second connection gives up after about 10
    // milliseconds.
    second.setBusyTimeout(std::chrono::milliseconds(10));

    // Nothing is written here, yet the second connection must fail: the write lock is taken when
    // the transaction begins, not at its first write.
    SqliteTransaction holding(first);
    try {
        SqliteTransaction waiting(second);
        QFAIL("the lock is held");
    } catch (const SqliteError& error) {
        QCOMPARE(error.primaryCode(), SQLITE_BUSY);
    }
    // A transaction that failed to begin must leave its connection usable, as the next one on it
    // shows once the lock is released.
    QVERIFY(!second.isInTransaction());
    holding.commit();
    SqliteTransaction after(second);
    after.commit();
}

void TestSqlite::ladderAppliesMissingStepsInOrder()
{
    QStringList applied;
    const SqliteMigrationLadder ladder({
        [&](SqliteConnection& db) {
        applied << u"one"_s;
        db.execute(u"CREATE TABLE a (x)"_s);
        },
        [&](SqliteConnection& db) {
        applied << u"two"_s;
        db.execute(u"ALTER TABLE a ADD COLUMN y"_s);
    },
        });
    SqliteConnection db = openFresh();
    // Builds by hand a file that has already had step one. Running that step again would fail,
    // since table a exists.
    db.execute(u"CREATE TABLE a (x)"_s);
    db.setUserVersion(1);

    // Returns the version found before any step ran: 1 here, although the file ends at 2. The
    // second call finds 2 and runs nothing.
    QCOMPARE(ladder.apply(db), 1);
    QCOMPARE(applied, QStringList{u"two"_s});
    QCOMPARE(db.userVersion(), 2);
    QCOMPARE(ladder.apply(db), 2);
    QCOMPARE(applied.size(), 1);
}

void TestSqlite::failedStepLeavesTheFileAtItsVersion()
{
    // The second step succeeds in creating b before its bad statement fails, so there is something
    // to undo within the step.
    const SqliteMigrationLadder ladder({
        [](SqliteConnection& db) { db.execute(u"CREATE TABLE a (x)"_s); },
        [](SqliteConnection& db) {
        db.execute(u"CREATE TABLE b (x)"_s);
        db.execute(u"THIS IS NOT SQL"_s);
        },
    });
    SqliteConnection db = openFresh();
    QVERIFY_THROWS_EXCEPTION(SqliteError, ladder.apply(db));
    // Steps count one by one: the first stays applied with version 1, while the second leaves
    // neither table b nor a new version.
    QCOMPARE(db.userVersion(), 1);
    SqliteStatement tables = db.prepare(u"SELECT group_concat(name) FROM sqlite_schema"_s);
    QVERIFY(tables.step());
    QCOMPARE(tables.text(0), u"a"_s);
}

void TestSqlite::ladderRefusesANewerFile()
{
    bool ran = false;
    const SqliteMigrationLadder ladder({[&](SqliteConnection&) { ran = true; }});
    SqliteConnection db = openFresh();
    // The ladder knows one step, so version 7 lies beyond it. It must refuse before running
    // anything and name the version in its message.
    db.setUserVersion(7);
    try {
        ladder.apply(db);
        QFAIL("a newer file must be refused");
    } catch (const SqliteError& error) {
        QVERIFY(error.message().contains(u"7"_s));
    }
    QVERIFY(!ran);
    QCOMPARE(db.userVersion(), 7);
}

void TestSqlite::writeAheadLogLetsAReaderSeeCommittedRowsOnly()
{
    SqliteConnection writer = openFresh();
    writer.enableWriteAheadLog();
    // Done before the reader opens and outside the transaction, so the table itself is already
    // committed.
    writer.execute(u"CREATE TABLE t (v)"_s);
    SqliteConnection reader = SqliteConnection::open(m_path, SqliteConnection::OpenMode::readOnly);

    SqliteTransaction transaction(writer);
    writer.execute(u"INSERT INTO t VALUES (1)"_s);
    SqliteStatement count = reader.prepare(u"SELECT count(*) FROM t"_s);
    // The reader is not blocked by the open write transaction, and counts 0 because the row is not
    // committed yet.
    QVERIFY(count.step());
    QCOMPARE(count.integer(0), 0);
    transaction.commit();
    // The statement still holds its read snapshot from before the commit. Resetting it ends that
    // read, so the next step sees the new row.
    count.reset();
    QVERIFY(count.step());
    QCOMPARE(count.integer(0), 1);
}

QM_TEST_MAIN(TestSqlite)

} // namespace tst_sqlite
#include "tst_sqlite.moc"
