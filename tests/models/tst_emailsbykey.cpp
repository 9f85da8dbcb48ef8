/*
 * Checks that a map from message key to message names the accounts of its keys correctly while
 * messages are put in, taken out and cleared. Each row is a list of short text steps, carried out
 * on one map, and after each step the accounts are compared with a set built afresh from the keys.
 * The map starts empty, so a row has to put in whatever it later takes out.
 */
#include "TestMain.h"
#include "helpers/TestHelpers.h"

#include "models/EmailsByKey.h"

#include <QSet>

namespace tst_emailsbykey {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The accounts named are those of the keys held, each once.
void compareAccounts(const EmailsByKey& emails)
{
    QSet<QUuid> expected;
    for (const EmailKey& key : emails.keys())
        expected.insert(key.providerAccountId);
    const QList<QUuid>& accounts = emails.accounts();
    // The set comparison ignores order but would also hide a repeated account; the size check
    // below catches that.
    QCOMPARE(QSet<QUuid>(accounts.cbegin(), accounts.cend()), expected);
    QCOMPARE(accounts.size(), expected.size());
}

} // namespace

class TestEmailsByKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheAccountsOfItsKeys_data();
    void namesTheAccountsOfItsKeys();
};

// Each step is "+m1@A" (put the message in), "-m1@A" (take it out) or
// "clear"; after every step the accounts named are those of the keys held.
void TestEmailsByKey::namesTheAccountsOfItsKeys_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::addRow("puts and takes") << QStringList{u"+m1@A"_s, u"+m1@B"_s, u"-m1@A"_s, u"-m1@B"_s};
    // The second insert replaces the first, so a single removal must make account A disappear. An
    // index that counted inserts would still name it.
    QTest::addRow("a key put in twice is held once") << QStringList{u"+m1@A"_s, u"+m1@A"_s, u"+m2@B"_s, u"-m1@A"_s};
    // Removing m2@A must not lower the count for A while m1@A is held, and removing m1@B must not
    // bring in B.
    QTest::addRow("taking out what is not there") << QStringList{u"+m1@A"_s, u"-m2@A"_s, u"-m1@B"_s, u"-m1@A"_s};
    QTest::addRow("an account's last key goes and another comes")
        << QStringList{u"+m1@A"_s, u"+m2@B"_s, u"-m2@B"_s, u"+m3@B"_s, u"-m1@A"_s, u"+m1@A"_s};
    QTest::addRow("cleared, then filled again") << QStringList{u"+m1@A"_s, u"+m2@B"_s, u"clear"_s, u"+m2@B"_s};
}

void TestEmailsByKey::namesTheAccountsOfItsKeys()
{
    QFETCH(QStringList, steps);
    EmailsByKey emails;
    for (const QString& step : steps) {
        // The text after the sign is the label. For "clear" this makes a message from "lear",
        // which is then not used.
        const Email email = test::labelledMessage(step.mid(1));
        if (step == u"clear"_s)
            emails.clear();
        else if (step.startsWith(u'+'))
            emails.insert(email.key(), email);
        else
            emails.remove(email.key());
        compareAccounts(emails);
        // A failure in compareAccounts() returns only from that helper, so the loop has to stop
        // itself to name the step that broke.
        if (QTest::currentTestFailed()) {
            qWarning("after step %s", qPrintable(step));
            return;
        }
    }
}

QM_TEST_MAIN(TestEmailsByKey)

} // namespace tst_emailsbykey

#include "tst_emailsbykey.moc"
