/*
 * Checks that removing an account clears its traces from the keychain, the store, memory and the
 * settings, and leaves those of other accounts in place. storeMail and storeTasks fill the
 * database and the loaded state from short keys, removeAccount is awaited, and each place is then
 * read back. Further tests cover the choice of the next current account, a store that fails, and
 * removals that were noted first and are finished later. The last one counts settings reads and
 * writes, so the cost must not grow with the number of accounts.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "platform/sqlite/SqliteConnection.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "state/tasks/TaskState.h"

#include <QJsonObject>

namespace tst_accountremoval {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Returns the rig's own object rather than a new one, so removals noted in one call and finished
// in another go through the same instance.
AccountRemoval& removal(AccountsRig& rig)
{
    return rig.removal;
}

// "<id>@<letter>", stored and loaded.
void storeMail(AccountsRig& rig, const QStringList& keys)
{
    // The key "a1@A" gives message a1 of account A. The sample supplies just the two ids, and the
    // stored message is built from them by StoreFixture.
    QList<Email> emails;
    for (const QString& key : keys) {
        const Email sample = sampleMessage(key);
        emails.append(StoreFixture::email(sample.id, sample.providerAccountId));
        rig.database.saveEmail(emails.last());
    }
    rig.state().mail()->setEmails(emails);
}

// A task for each message "<id>@<letter>", stored and loaded.
void storeTasks(AccountsRig& rig, const QStringList& keys)
{
    QList<EmailTask> tasks;
    for (const QString& key : keys) {
        const Email sample = sampleMessage(key);
        tasks.append(EmailTask::create({sample.id, sample.providerAccountId}, rig.clock.clock()));
        rig.taskStore.saveTask(tasks.last());
    }
    rig.state().tasks()->setTasks(tasks);
}

// Turns accounts back into the letters they were made from, by the last character of the display
// name, in list order.
QStringList letters(const QList<EmailAccount>& accounts)
{
    QStringList result;
    for (const EmailAccount& account : accounts)
        result.append(account.displayName.right(1));
    return result;
}

// Works on its own copy. Needed for the values of a hash, which come in no fixed order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestAccountRemoval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removalPurgesEverythingInOnePass();
    void currentAccountGivesWay_data();
    void currentAccountGivesWay();
    void storeFailureStillForgetsTheAccount();
    void notedRemovalsAreReadAndWrittenOnce_data();
    void notedRemovalsAreReadAndWrittenOnce();
};

void TestAccountRemoval::removalPurgesEverythingInOnePass()
{
    AccountsRig rig;
    AppState& state = rig.state();
    const EmailAccount a = AccountsRig::account(u"A"_s);
    const EmailAccount b = AccountsRig::account(u"B"_s);
    rig.connect({a, b});
    // "x" is a message id both accounts hold; the cache holds both copies.
    storeMail(rig, {u"a1@A"_s, u"a2@A"_s, u"x@A"_s, u"b1@B"_s, u"x@B"_s});
    storeTasks(rig, {u"a1@A"_s, u"b1@B"_s});
    QHash<EmailKey, Email> cache;
    // "a-old" is in the cache and among the processed ids, but neither stored nor loaded, so a
    // purge that went by the stored or loaded mail alone would miss it.
    for (const QString& label : {u"a1@A:Work"_s, u"a-old@A:Work"_s, u"b1@B:Work"_s, u"x@A:Work"_s, u"x@B:Work"_s})
        cache.insert(sampleMessage(label).key(), sampleMessage(label));
    state.mail()->setCategorizedEmails(cache);
    // These are bare message ids with no account. "x" therefore stands for both copies and has to
    // stay as long as B holds one.
    state.mail()->setProcessedEmailIds({u"a1"_s, u"a2"_s, u"a-old"_s, u"b1"_s, u"x"_s});
    state.preferences()->setImportProgress({{a.id, ImportProgress::fresh(a.id, AccountsRig::start, QTimeZone::utc())},
                                            {b.id, ImportProgress::fresh(b.id, AccountsRig::start, QTimeZone::utc())}});
    // From here on everything that can point to one account points to A, so a reference that is
    // not cleared shows up below.
    state.accounts()->setCurrentAccount(a);
    state.processing()->setPendingReauthAccount(a);
    state.processing()->markNeedsSignIn(a.id);
    // B is marked as well, to show that the removal lifts A's mark and not the whole set.
    state.processing()->markNeedsSignIn(b.id);
    state.tasks()->setTaskAccountFilter(a.id);
    state.tasks()->setHistoryAccountFilter(a.id);
    state.preferences()->setNewsletterAccountFilter(a.id);
    const LogCapture log;

    waitForTask(removal(rig).removeAccount(a));

    // The keychain and the store.
    QCOMPARE(rig.storedRefreshToken(a.id), std::nullopt);
    QCOMPARE(rig.storedRefreshToken(b.id), u"refresh-B"_s);
    QCOMPARE(rig.database.fetchEmailIds(a.id), QSet<QString>());
    // Deleting A's copy of "x" must not take B's with it, although the message id is the same.
    QCOMPARE(rig.database.fetchEmailIds(b.id), QSet<QString>({u"b1"_s, u"x"_s}));
    const QList<EmailTask> storedTasks = rig.taskStore.fetchAllTasks();
    QCOMPARE(storedTasks.size(), 1);
    QCOMPARE(storedTasks.first().providerAccountId, b.id);
    // Memory.
    QCOMPARE(keyLabels(state.mail()->emails()), QStringList({u"b1@B"_s, u"x@B"_s}));
    // Compares the task in memory with the one read from the store, so both must have kept the
    // same task and not merely the same number.
    QCOMPARE(state.tasks()->tasks(), QList<EmailTask>({storedTasks.first()}));
    QCOMPARE(sorted(keyLabels(state.mail()->categorizedEmails().values())), QStringList({u"b1@B"_s, u"x@B"_s}));
    // "a1", "a2" and "a-old" go with the account, while the shared "x" stays.
    QCOMPARE(state.mail()->processedEmailIds(), QSet<QString>({u"b1"_s, u"x"_s}));
    QCOMPARE(state.preferences()->importProgress().keys(), QList<QUuid>({b.id}));
    QCOMPARE(letters(state.accounts()->accounts()), QStringList({u"B"_s}));
    // The current account was the one removed, so the first account left takes over.
    QCOMPARE(state.accounts()->currentAccount(), b);
    QCOMPARE(state.processing()->pendingReauthAccount(), std::nullopt);
    QCOMPARE(state.processing()->accountsNeedingSignIn(), QSet<QUuid>({b.id}));
    QCOMPARE(state.tasks()->taskAccountFilter(), std::nullopt);
    QCOMPARE(state.tasks()->historyAccountFilter(), std::nullopt);
    QCOMPARE(state.preferences()->newsletterAccountFilter(), std::nullopt);
    // Saved.
    QCOMPARE(state.accounts()->readStoredAccounts(), QList<EmailAccount>({b.withoutTokens()}));
    // The stored id has to follow, or the next start would look for an account that is gone.
    QCOMPARE(rig.settings.string(AccountsState::currentAccountIdKey.toString()), json::uuidText(b.id));
    const auto progress = StoredJson::read(rig.settings, u"importProgress"_s);
    QVERIFY(progress);
    QCOMPARE(progress->toObject().keys(), QStringList({json::uuidText(b.id)}));
    QVERIFY(!rig.settings.keys().contains(u"newsletterAccountFilter"_s));
    // The text holds "<private>" in place of the address, so the log does not name the removed
    // account.
    QVERIFY(log.contains(u"general"_s, u"Deleted all emails for removed account: <private>"_s, LogLevel::info));
    QVERIFY(log.contains(u"general"_s, u"Deleted all tasks for removed account: <private>"_s, LogLevel::info));
}

void TestAccountRemoval::currentAccountGivesWay_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("currentAfter");

    // The successor is the first account left, A, not C, which followed B in the list.
    QTest::addRow("current removed") << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"B"_s << u"B"_s << u"A"_s;
    QTest::addRow("first and current removed") << QStringList{u"A"_s, u"B"_s} << u"A"_s << u"A"_s << u"B"_s;
    QTest::addRow("last account removed") << QStringList{u"A"_s} << u"A"_s << u"A"_s << QString();
    QTest::addRow("another account removed") << QStringList{u"A"_s, u"B"_s} << u"B"_s << u"A"_s << u"B"_s;
    // An empty text means that no account is current. Removing one then does not make another
    // current, even if a single one is left.
    QTest::addRow("all accounts shown") << QStringList{u"A"_s, u"B"_s} << QString() << u"A"_s << QString();
    // C is not in the list, so the list and the current account stay as they are, but its token
    // and mail must still go.
    QTest::addRow("account not listed") << QStringList{u"A"_s} << u"A"_s << u"C"_s << u"A"_s;
}

void TestAccountRemoval::currentAccountGivesWay()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, current);
    QFETCH(QString, removed);
    QFETCH(QString, currentAfter);

    AccountsRig rig;
    QList<EmailAccount> accounts;
    for (const QString& letter : listed)
        accounts.append(AccountsRig::account(letter));
    rig.connect(accounts);
    const EmailAccount gone = AccountsRig::account(removed);
    // An account that is not listed may still have left its token and mail behind.
    rig.storeRefreshToken(gone, u"left behind"_s);
    // Puts a message in the removed account and one in A. When A is the one removed, both belong
    // to it and both must go.
    storeMail(rig, {u"m1@"_s + removed, u"m2@A"_s});
    if (!current.isEmpty())
        rig.state().accounts()->setCurrentAccount(AccountsRig::account(current));

    waitForTask(removal(rig).removeAccount(gone));

    // Makes the expected list from the row's own copy. For an account that is not listed this
    // changes nothing.
    listed.removeAll(removed);
    QCOMPARE(letters(rig.state().accounts()->accounts()), listed);
    const std::optional<EmailAccount> expected =
        currentAfter.isEmpty() ? std::nullopt : std::optional(AccountsRig::account(currentAfter));
    QCOMPARE(rig.state().accounts()->currentAccount(), expected);
    QCOMPARE(rig.storedRefreshToken(gone.id), std::nullopt);
    QCOMPARE(rig.database.fetchEmailIds(gone.id), QSet<QString>());
}

void TestAccountRemoval::storeFailureStillForgetsTheAccount()
{
    AccountsRig rig;
    const EmailAccount a = AccountsRig::account(u"A"_s);
    rig.connect({a, AccountsRig::account(u"B"_s)});
    storeMail(rig, {u"a1@A"_s, u"b1@B"_s});
    // Without this table the deletion of tasks fails with an SQL error, while the table of the
    // messages is still there.
    rig.database.persistentContainer().connection().execute(u"DROP TABLE TaskEntity"_s);
    const LogCapture log;

    waitForTask(removal(rig).removeAccount(a));

    QVERIFY(log.contains(u"general"_s, u"Failed to delete data for account <private>: <private>"_s, LogLevel::error));
    // The account's data leaves the store together or not at all.
    QCOMPARE(rig.database.fetchEmailIds(a.id), QSet<QString>{u"a1"_s});
    // Memory and the account list are cleared in spite of the failure, so the user no longer sees
    // the account even though its row a1 is still stored.
    QCOMPARE(keyLabels(rig.state().mail()->emails()), QStringList({u"b1@B"_s}));
    QCOMPARE(letters(rig.state().accounts()->accounts()), QStringList({u"B"_s}));
    QCOMPARE(rig.state().accounts()->readStoredAccounts()->size(), 1);
}

void TestAccountRemoval::notedRemovalsAreReadAndWrittenOnce_data()
{
    QTest::addColumn<int>("noted");
    // The counts below must be 1 for each size; work done per account would give 1500 in the last
    // row.
    for (const int noted : {1, 40, 1500})
        QTest::addRow("%d noted", noted) << noted;
}

// However many removals an import noted, finishing them reads the list once
// and writes it once, and saves the account list once: each is a whole
// settings document, and per account that cost minutes at start-up. A noted
// account that is listed again stays.
void TestAccountRemoval::notedRemovalsAreReadAndWrittenOnce()
{
    QFETCH(int, noted);
    AccountsRig rig;
    const EmailAccount listed = AccountsRig::account(u"A"_s);
    rig.connect({listed});
    QList<EmailAccount> gone;
    for (int i = 0; i < noted; ++i) {
        EmailAccount account = AccountsRig::account(u"B"_s);
        account.id = QUuid::createUuid();
        account.email = u"gone%1@example.com"_s.arg(i);
        gone.append(account);
    }
    // Tokens for the two ends of the list show that finishing goes all the way through. With one
    // noted account both are the same, and its token is simply stored twice.
    for (const EmailAccount& account : {gone.constFirst(), gone.constLast()})
        rig.storeRefreshToken(account, u"left behind"_s);
    // The listed account is noted along with the others, as if it had been added again after its
    // removal was noted.
    removal(rig).noteRemovals(QList<EmailAccount>{listed} + gone);
    const QString key = AccountRemoval::notedRemovalsKey.toString();
    const QString accounts = AccountsState::accountsKey.toString();
    // Read after noteRemovals, which has to write this key itself. Only the differences from here
    // on count for finishing.
    const int readsBefore = rig.settings.readCount(key);
    const int writesBefore = rig.settings.writeCount(key);
    const int accountWritesBefore = rig.settings.writeCount(accounts);

    waitForTask(removal(rig).finishNotedRemovals());

    QCOMPARE(rig.settings.readCount(key) - readsBefore, 1);
    QCOMPARE(rig.settings.writeCount(key) - writesBefore, 1);
    // Saved once even though none of the accounts that go was in the list.
    QCOMPARE(rig.settings.writeCount(accounts) - accountWritesBefore, 1);
    // Together with the single write above this means that the list is removed in one step and not
    // shortened account by account.
    QVERIFY(!rig.settings.contains(key));
    QCOMPARE(rig.storedRefreshToken(gone.constFirst().id), std::nullopt);
    QCOMPARE(rig.storedRefreshToken(gone.constLast().id), std::nullopt);
    // The noted account that is listed keeps its place, and its refresh token too.
    QCOMPARE(rig.state().accounts()->accounts(), QList<EmailAccount>{listed});
    QCOMPARE(rig.storedRefreshToken(listed.id), u"refresh-A"_s);
}

QM_TEST_MAIN(TestAccountRemoval)

} // namespace tst_accountremoval
#include "tst_accountremoval.moc"
