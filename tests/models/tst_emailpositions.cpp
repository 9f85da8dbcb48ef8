/*
 * Checks an index that gives the position of a message in a list by its key, and the accounts that
 * occur in the list, while the list changes. The list and the index are separate objects: a test
 * changes the list first, then tells the index what happened, and then compares every answer with
 * a plain search. Labels such as "m1@A" stand for message m1 of account A, so the same id can
 * occur under two accounts and a key can occur more than once.
 */
#include "TestMain.h"
#include "helpers/TestHelpers.h"

#include "models/EmailPositions.h"

#include <QSet>

namespace tst_emailpositions {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

EmailList messages(const QStringList& labels)
{
    EmailList emails;
    for (const QString& label : labels)
        emails.append(test::labelledMessage(label));
    return emails;
}

QSet<QUuid> accountsOf(const EmailList& emails)
{
    QSet<QUuid> accounts;
    for (const Email& email : emails)
        accounts.insert(email.providerAccountId);
    return accounts;
}

// What a search from the top finds, for every key listed or asked about;
// and the accounts named are those of the listed messages.
void compareWithSearch(const EmailPositions& positions, const EmailList& emails)
{
    // The set comparison alone would hide an account named twice, so the sizes are compared too.
    const QList<QUuid>& accounts = positions.accounts();
    QCOMPARE(QSet<QUuid>(accounts.cbegin(), accounts.cend()), accountsOf(emails));
    QCOMPARE(accounts.size(), accountsOf(emails).size());
    // The first key belongs to no listed message and must give -1. Repeated keys are asked for
    // more than once, and each time the first position is expected.
    QList<EmailKey> keys{test::labelledMessage(u"absent@A"_s).key()};
    for (const Email& email : emails)
        keys.append(email.key());
    for (const EmailKey& key : keys) {
        const auto found =
            std::find_if(emails.cbegin(), emails.cend(), [&key](const Email& email) { return email.key() == key; });
        const qsizetype expected = found == emails.cend() ? -1 : found - emails.cbegin();
        // A failing QCOMPARE returns only from this helper, not from the test slot, so callers
        // that go on must ask currentTestFailed() themselves.
        QCOMPARE(positions.indexOf(key), expected);
    }
}

} // namespace

class TestEmailPositions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsInsertionsAndRemovals_data();
    void followsInsertionsAndRemovals();
    void followsARemovalOfMany_data();
    void followsARemovalOfMany();
};

// Each step is "+3 m9@A" (insert the message at 3) or "-3" (remove the
// message at 3); after every step each key's position is the one a search
// from the top finds.
void TestEmailPositions::followsInsertionsAndRemovals_data()
{
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QStringList>("steps");

    const QStringList four{u"m1@A"_s, u"m2@A"_s, u"m1@B"_s, u"m3@A"_s};
    // The last step inserts at 6 when the list holds six messages, which is one past the last
    // index and means append.
    QTest::addRow("inserts at the top, middle and end")
        << four << QStringList{u"+0 n1@A"_s, u"+2 n2@B"_s, u"+6 n3@A"_s};
    QTest::addRow("removes the top, middle and end") << four << QStringList{u"-0"_s, u"-1"_s, u"-1"_s, u"-0"_s};
    QTest::addRow("the same id under two accounts stays two messages")
        << four << QStringList{u"-0"_s, u"+0 m1@A"_s, u"-1"_s};
    // The first m1@B moves from 2 to 1 when a copy is put in at 1. Taking that copy out brings the
    // position back to 2, and taking out the one at 2 leaves it at 2, because the next copy moves
    // up.
    QTest::addRow("a repeat listed before the first takes its place")
        << four << QStringList{u"+3 m1@B"_s, u"+1 m1@B"_s, u"-1"_s, u"-2"_s};
    // The key m1@A is at 0, then at 1 after m2@A has become the top, still at 1 when the next copy
    // moves up, and at 0 at the end.
    QTest::addRow("removing the first of a repeated key finds the next")
        << QStringList{u"m1@A"_s, u"m2@A"_s, u"m1@A"_s, u"m1@A"_s} << QStringList{u"-0"_s, u"-1"_s, u"-0"_s};
    QTest::addRow("removing a later repeat keeps the first")
        << QStringList{u"m1@A"_s, u"m1@A"_s, u"m2@A"_s} << QStringList{u"-1"_s, u"+2 m1@A"_s, u"-0"_s, u"-0"_s};
    QTest::addRow("from empty") << QStringList() << QStringList{u"+0 m1@A"_s, u"+0 m2@A"_s, u"-1"_s, u"-0"_s};
    // Account B must vanish when its only message goes and be named again when m5@B arrives, twice
    // over.
    QTest::addRow("an account's last message leaves and another comes")
        << four << QStringList{u"-2"_s, u"+1 m5@B"_s, u"-1"_s, u"+3 m1@B"_s};
    // B is still named after the first step, since a copy of m1@B remains, and is gone after the
    // second.
    QTest::addRow("an account's repeated message leaves copy by copy")
        << QStringList{u"m1@B"_s, u"m2@A"_s, u"m1@B"_s} << QStringList{u"-0"_s, u"-1"_s};
}

void TestEmailPositions::followsInsertionsAndRemovals()
{
    QFETCH(QStringList, start);
    QFETCH(QStringList, steps);
    EmailList emails = messages(start);
    EmailPositions positions(emails);
    compareWithSearch(positions, emails);
    for (const QString& step : steps) {
        // For "+3 m9@A" the text after the sign is "3 m9@A", and its first part gives 3. For "-3"
        // there is no space, so the whole rest is the number.
        const qsizetype at = step.mid(1).section(u' ', 0, 0).toLongLong();
        if (step.startsWith(u'+')) {
            emails.insert(at, std::make_shared<const Email>(test::labelledMessage(step.section(u' ', 1))));
            // The index is told after the list has changed, and gets the list in its new state.
            positions.inserted(emails, at);
        } else {
            // The key has to be read before the removal, since afterwards another message, or
            // none, is at this position.
            const EmailKey key = emails.at(at).key();
            emails.removeAt(at);
            positions.removed(emails, at, key);
        }
        compareWithSearch(positions, emails);
        // Stopping here keeps the first wrong step as the one reported; later steps would build on
        // a wrong index.
        if (QTest::currentTestFailed()) {
            qWarning("after step %s", qPrintable(step));
            return;
        }
    }
}

// Several messages leave the list at once, by their positions: the list
// keeps the others in order and each key's position is the one a search
// from the top finds.
void TestEmailPositions::followsARemovalOfMany_data()
{
    QTest::addColumn<QList<qsizetype>>("removed");
    QTest::addColumn<QStringList>("kept");

    QTest::addRow("top, middle and end") << QList<qsizetype>{0, 2, 5} << QStringList{u"m2@A"_s, u"m3@A"_s, u"m4@B"_s};
    QTest::addRow("a run in the middle") << QList<qsizetype>{1, 2, 3} << QStringList{u"m1@A"_s, u"m4@B"_s, u"m5@A"_s};
    QTest::addRow("the same id of the other account stays")
        << QList<qsizetype>{2} << QStringList{u"m1@A"_s, u"m2@A"_s, u"m3@A"_s, u"m4@B"_s, u"m5@A"_s};
    QTest::addRow("every message") << QList<qsizetype>{0, 1, 2, 3, 4, 5} << QStringList();
    QTest::addRow("none") << QList<qsizetype>()
                          << QStringList{u"m1@A"_s, u"m2@A"_s, u"m1@B"_s, u"m3@A"_s, u"m4@B"_s, u"m5@A"_s};
}

void TestEmailPositions::followsARemovalOfMany()
{
    QFETCH(QList<qsizetype>, removed);
    QFETCH(QStringList, kept);
    const EmailList emails = messages({u"m1@A"_s, u"m2@A"_s, u"m1@B"_s, u"m3@A"_s, u"m4@B"_s, u"m5@A"_s});
    EmailPositions positions(emails);
    // The six keys differ, so a removed key has no other copy in the list. The check for -1 at the
    // end depends on that.
    QVERIFY(!positions.hasRepeats());
    QList<EmailKey> keys;
    for (const qsizetype at : removed)
        keys.append(emails.at(at).key());

    // The original list stays untouched, because its positions and messages are needed for the
    // comparisons below.
    EmailList left = emails;
    qsizetype at = 0;
    // The counter gives each message its old position, which works because removeIf visits them
    // once, in order. It is captured by reference so that the count is kept between calls.
    left.removeIf([&removed, &at](const Email&) { return removed.contains(at++); });
    // The positions are those before the removal, each with the key at the same place in the
    // second list; the shortened list itself is not passed.
    positions.removedAll(removed, keys);

    QCOMPARE(left, messages(kept));
    // The kept entries must be the same shared messages as before, not equal copies.
    for (at = 0; at < left.size(); ++at)
        QVERIFY(left.shared(at) == emails.shared(emails.indexOf(left.at(at).key())));
    compareWithSearch(positions, left);
    for (const EmailKey& key : keys)
        QCOMPARE(positions.indexOf(key), -1);
}

QM_TEST_MAIN(TestEmailPositions)

} // namespace tst_emailpositions

#include "tst_emailpositions.moc"
