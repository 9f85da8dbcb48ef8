/*
 * Tests the files that keep a copy of the mail cache on disk, one with sealed messages and one
 * with the processed ids. Most tests write a cache through MailCacheFiles, change the file, the
 * key or its lock, and read it again. An entry that cannot be unsealed is skipped and counted,
 * whereas a file that is not well formed is refused as a whole. Counting works on the readable
 * part of the entries and needs no key, and the newest entries can be unsealed without the rest.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "store/StoreFixture.h"

#include "core/JsonDecodeError.h"
#include "services/store/MailCacheFiles.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_mailcachefiles {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid account = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid otherAccount = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

// Entries are keyed by id and account together, so a repeated id within one call collapses into
// one entry, while the same id under another owner stays separate.
QHash<EmailKey, Email> cacheOf(const QStringList& ids, const QUuid& owner = account)
{
    QHash<EmailKey, Email> cache;
    for (const QString& id : ids)
        cache.insert(EmailKey{id, owner}, test::StoreFixture::email(id, owner));
    return cache;
}

// A file that cannot be opened or parsed gives an empty object, so the caller's checks on its
// content fail instead of the helper.
QJsonObject documentAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void writeDocument(const QString& path, const QJsonObject& document)
{
    test::writeFile(path, QJsonDocument(document).toJson());
}

} // namespace

class TestMailCacheFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripUnderTheMasterKey();
    void damagedEntryCostsOnlyItself();
    void countingNeedsNoKey();
    void anotherKeyReadsNothing();
    void filesThatAreNoCache_data();
    void filesThatAreNoCache();
    void lockedKeyWritesNothing();
    void storedMessageReadsBackEqual_data();
    void storedMessageReadsBackEqual();
    void newestEntriesAreUnsealedOnTheirOwn();
};

void TestMailCacheFiles::roundTripUnderTheMasterKey()
{
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    // An id that reads like the end of an entry and of the list.
    const QString tricky = u"b\"}],{\\"_s;
    // The quote, brackets and backslash must be escaped when written and must not mislead whatever
    // finds the bounds of an entry when reading.
    QHash<EmailKey, Email> cache = cacheOf({u"a"_s, tricky});
    cache[EmailKey{u"a"_s, account}].aiSummary = u"A summary"_s;
    // Another account's message with the same id is another entry.
    cache.insert(cacheOf({u"a"_s}, otherAccount));

    QVERIFY(files.write(cache));

    QCOMPARE(files.readCache()->emails, cache);
    // Three entries give two ids, because the processed ids carry no account and both messages
    // called "a" fall together.
    QCOMPARE(files.readProcessedIds(), (QSet<QString>{u"a"_s, tricky}));
    // Only the id and the inbox state are readable.
    const QJsonObject entry = documentAt(files.cachePath()).value(u"emails").toArray().first().toObject();
    // The fixture leaves the inbox state unset, and an unset state adds no key to the entry.
    QCOMPARE(entry.keys(), (QStringList{u"id"_s, u"sealed"_s}));
}

void TestMailCacheFiles::damagedEntryCostsOnlyItself()
{
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    QVERIFY(files.write(cacheOf({u"a"_s, u"b"_s, u"c"_s})));
    QJsonObject document = documentAt(files.cachePath());
    QJsonArray entries = document.value(u"emails").toArray();
    QJsonObject damaged = entries.at(1).toObject();
    // The change is made on the decoded bytes, so the text stays valid base64 and the damage can
    // be noticed only when the entry is unsealed. Byte 20 must exist, which holds for a sealed
    // message.
    QByteArray sealed = QByteArray::fromBase64(damaged.value(u"sealed").toString().toLatin1());
    sealed[20] = char(sealed[20] ^ 0x01);
    damaged.insert(u"sealed"_s, QString::fromLatin1(sealed.toBase64()));
    // Qt's JSON values are copies, so the altered entry has to be put back into the array, the
    // array into the document and the document into the file.
    entries.replace(1, damaged);
    entries.append(QJsonObject{{u"id"_s, u"x"_s}, {u"sealed"_s, u"not base64!"_s}});
    document.insert(u"emails"_s, entries);
    writeDocument(files.cachePath(), document);

    const std::optional<MailCacheFiles::Contents> contents = files.readCache();

    // Of four entries, the two untouched ones are read. The one with the flipped bit and the one
    // that is not base64 are skipped.
    QCOMPARE(contents->emails.size(), 2);
    QCOMPARE(contents->skipped, 2);
}

void TestMailCacheFiles::countingNeedsNoKey()
{
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    QHash<EmailKey, Email> cache = cacheOf({u"a"_s, u"b"_s, u"c"_s});
    cache[EmailKey{u"a"_s, account}].inInbox = true;
    cache[EmailKey{u"b"_s, account}].inInbox = false;
    QVERIFY(files.write(cache));
    // The lock comes after the write, since writing needs the key.
    store.passwords().lock();

    const std::optional<MailCacheFiles::Counts> counts = files.countCache();

    QCOMPARE(counts->emails, 3);
    // "a" is in the inbox, "b" is not, and "c" has no state; an unknown state counts as being in
    // the inbox, which makes two.
    QCOMPARE(counts->inInbox, 2);
    // Reading with a locked key is no error: the list is still parsed and each of its entries is
    // skipped.
    QCOMPARE(files.readCache()->skipped, 3);
}

void TestMailCacheFiles::anotherKeyReadsNothing()
{
    test::StoreFixture store(true);
    test::StoreFixture other(true);
    QVERIFY(MailCacheFiles(store.folder().path(), store.encryption()).write(cacheOf({u"a"_s})));

    // The folder is the first store's and the key the second's. The file itself is well formed, so
    // contents are returned, with its single entry skipped.
    const std::optional<MailCacheFiles::Contents> contents =
        MailCacheFiles(store.folder().path(), other.encryption()).readCache();

    QVERIFY(contents->emails.isEmpty());
    QCOMPARE(contents->skipped, 1);
}

void TestMailCacheFiles::filesThatAreNoCache_data()
{
    // Each row spoils both files, since the two are read by separate calls.
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QByteArray>("ids");

    QTest::addRow("not JSON") << QByteArray("Dear diary") << QByteArray("Dear diary");
    QTest::addRow("the wrong shape") << QByteArray(R"({"emails": {}})") << QByteArray(R"({"ids": []})");
    QTest::addRow("a list that is not all ids") << QByteArray(R"([])") << QByteArray(R"(["a", 1])");
    // The first entry is complete, yet it must not be salvaged: a truncated file is refused as a
    // whole.
    QTest::addRow("cut short") << QByteArray(R"({"version":1,"emails":[{"id":"a","sealed":"QUJD"},{"id":"b","se)")
                               << QByteArray(R"(["a", "b)");
    QTest::addRow("an escape that is none")
        << QByteArray(R"({"emails":[{"id":"\u12","sealed":"QUJD"}]})") << QByteArray(R"(["\u12"])");
    // The backslash makes the quote part of the string, so the brackets after it are text and the
    // list never ends.
    QTest::addRow("a quote escaped where the list would end")
        << QByteArray(R"({"emails":[{"id":"a","sealed":"QUJD\"}]})") << QByteArray(R"(["a\"])");
    QTest::addRow("a bracket in place of a brace")
        << QByteArray(R"({"emails":[{"id":"a","sealed":"QUJD"]]})") << QByteArray(R"(["a"}])");
}

void TestMailCacheFiles::filesThatAreNoCache()
{
    QFETCH(QByteArray, cache);
    QFETCH(QByteArray, ids);
    test::StoreFixture store;
    const MailCacheFiles files(store.folder().path(), store.encryption());
    // Before the files exist both reads return an empty optional. That is the ordinary first start
    // and must stay distinct from the decoding error expected below.
    QVERIFY(!files.readCache());
    QVERIFY(!files.readProcessedIds());
    test::writeFile(files.cachePath(), cache);
    test::writeFile(files.processedIdsPath(), ids);

    QVERIFY(test::captureError<JsonDecodeError>([&] { (void)files.readCache(); }));
    QVERIFY(test::captureError<JsonDecodeError>([&] { (void)files.readProcessedIds(); }));
    // Counting reports the same bad file by an empty result and does not throw.
    QVERIFY(!files.countCache());
}

void TestMailCacheFiles::lockedKeyWritesNothing()
{
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    QVERIFY(files.write(cacheOf({u"a"_s})));
    store.passwords().lock();

    // The key is locked, so write returns false and must leave both files as the first write made
    // them. The processed ids still name "a" and not "b".
    QVERIFY(!files.write(cacheOf({u"b"_s})));

    QCOMPARE(files.readProcessedIds(), QSet<QString>{u"a"_s});
    QCOMPARE(files.countCache()->emails, 1);
}

// A launch compares what it reads back from the cache with the store's rows
// to tell whether the cache needs writing: every field must come back as the
// store gives it.
void TestMailCacheFiles::storedMessageReadsBackEqual_data()
{
    QTest::addColumn<Email>("email");
    Email full = test::StoreFixture::fullEmail(u"full"_s, account);
    full.aiSummary = u"A summary"_s;
    // The offset is 1234.567 seconds, so the date has to keep its milliseconds on the way through
    // the file.
    full.receivedDate = test::StoreFixture::start.addMSecs(-1234567);
    QTest::addRow("every field set") << full;
    QTest::addRow("every optional field empty") << test::StoreFixture::email(u"bare"_s, account);
}

void TestMailCacheFiles::storedMessageReadsBackEqual()
{
    QFETCH(Email, email);
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    store.db().saveBatch({email});
    // The comparison uses the row as the store returns it, not the message passed in, because a
    // launch compares the cache with such rows.
    const QList<Email> rows = test::waitForTask(store.db().fetchAllEmails());
    QCOMPARE(rows.size(), 1);

    QVERIFY(files.write({{rows.first().key(), rows.first()}}));

    QCOMPARE(files.readCache()->emails.value(email.key()), rows.first());
}

// What the newest rows of a list need: every message received after the
// oldest of them, and the messages of their ids, whatever their dates and
// accounts; nothing else.
void TestMailCacheFiles::newestEntriesAreUnsealedOnTheirOwn()
{
    test::StoreFixture store(true);
    const MailCacheFiles files(store.folder().path(), store.encryption());
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    QHash<EmailKey, Email> cache;
    for (int i = 0; i < 40; ++i) {
        // m0 is the newest and each next message is a minute older. Every third one, starting with
        // m0, belongs to the other account, so both accounts occur in the date range and among the
        // ids.
        const Email email =
            test::StoreFixture::email(u"m%1"_s.arg(i), i % 3 ? account : otherAccount, start.addSecs(-60 * i));
        cache.insert(email.key(), email);
    }
    QVERIFY(files.write(cache));
    // This is the date of m10. The bound is exclusive, so m0 to m9 qualify by date and m10 does
    // not.
    const QDateTime oldest = start.addSecs(-60 * 10);
    const QSet<QString> ids{u"m3"_s, u"m25"_s, u"m39"_s, u"absent"_s};

    const EmailsByKey newest = files.unsealNewest(*files.readSealed(), oldest, ids);

    QHash<EmailKey, Email> expected;
    for (const Email& email : std::as_const(cache)) {
        if (email.receivedDate > oldest || ids.contains(email.id))
            expected.insert(email.key(), email);
    }
    QCOMPARE(newest, EmailsByKey(expected));
    // Ten come by date, and m25 and m39 by id. m3 is already among the ten and "absent" matches
    // nothing. The literal count also guards against a mistake in the loop that builds the
    // expected map.
    QCOMPARE(newest.size(), 10 + 2);
}

QM_TEST_MAIN(TestMailCacheFiles)

} // namespace tst_mailcachefiles

#include "tst_mailcachefiles.moc"
