/*
 * Checks how the stored account list is loaded at start-up: duplicates are merged into the first
 * of them, and a list that cannot be read restores nothing. A test writes accounts, tokens, mail
 * and settings through a StartupRig, runs a Restore, and compares the state, the keychain and the
 * database with what it expects. The settings file itself is read before and after, so writes that
 * should not happen are noticed as well. A merge needs the kept account to have the token in the
 * keychain first; otherwise both accounts stay for the next start.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "state/StartupRig.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "models/EmailTask.h"
#include "state/accounts/AccountRestore.h"
#include "state/accounts/AccountsState.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tst_accountrestore {

using namespace qm;
using namespace Qt::StringLiterals;
using test::StartupRig;

namespace {

// The settings as the document on disk holds them, key by key.
QJsonObject settingsOnDisk(const StartupRig& rig)
{
    // Reads the file itself and not the settings object, so it sees what was really written. A
    // file that cannot be opened gives an empty object.
    QFile file(rig.settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(u"values"_s).toObject();
}

// Goes through the keys of both sides, so added and removed keys count as changes: a missing key
// reads as undefined, which equals no stored value. Keys present on both sides come up twice,
// hence the check against repeats.
QStringList changedKeys(const QJsonObject& before, const QJsonObject& after)
{
    QStringList keys;
    for (const QString& key : before.keys() + after.keys()) {
        if (before.value(key) != after.value(key) && !keys.contains(key))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

// Fills in the ids and dates by hand. The account is the field that the merge is expected to
// rewrite.
EmailTask taskOf(const QString& emailId, const QUuid& account)
{
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = emailId;
    task.providerAccountId = account;
    task.createdDate = StartupRig::start;
    task.modifiedDate = StartupRig::start;
    return task;
}

// Each instance stands for one start of the program. Two in one test share the rig, and with it
// the stored list and the keychain.
struct Restore
{
    explicit Restore(StartupRig& rig)
        : restore(*rig.state->accounts(), rig.keys, rig.database, rig.tasks, rig.migration)
    {
    }

    // True when a stored list was read and restored, false when there was none that could be read.
    bool run() { return test::waitForTask(restore.restore()); }

    AccountRestore restore;
};

} // namespace

class TestAccountRestore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void duplicatesMergeIntoTheFirst();
    void theOnlyTokenStaysWhenTheKeptAccountCannotTakeIt();
    void duplicateKeys_data();
    void duplicateKeys();
    void unreadableListRestoresNothing_data();
    void unreadableListRestoresNothing();
};

void TestAccountRestore::duplicatesMergeIntoTheFirst()
{
    StartupRig rig;
    rig.setUpMasterKey();
    // Each call gives the account an id of its own, so two accounts with the same address can
    // still be told apart.
    EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    const EmailAccount bob = StartupRig::account(u"bob@example.com"_s, EmailProvider::gmail);
    const EmailAccount again = StartupRig::account(u"ADA@Example.com"_s);
    // An access token does not outlive a restart: the restored account must come back without one.
    ada.accessToken = u"left over"_s;
    // The order decides who is kept. ada comes first, so "again" is merged into it, and bob in
    // between must not be affected.
    rig.storeAccounts({ada, bob, again});
    // Only the duplicate that goes holds a token.
    rig.storeRefreshToken(bob, u"refresh-bob"_s);
    rig.storeRefreshToken(again, u"refresh-again"_s);
    // The current account points to the duplicate, so the merge leaves this id without an account.
    rig.settings.setString(u"currentAccountId"_s, json::uuidText(again.id));
    // This key and the next have nothing to do with accounts. They are here so that a restore that
    // rewrote or dropped other settings would be noticed.
    rig.settings.setJson(u"categories"_s, QJsonValue(QJsonArray{u"stored categories"_s}));
    rig.settings.setReal(u"textScaleFactor"_s, 1.25);
    rig.database.saveBatch({test::StoreFixture::email(u"a1"_s, ada.id), test::StoreFixture::email(u"d1"_s, again.id),
                            test::StoreFixture::email(u"d2"_s, again.id)});
    rig.tasks.saveTask(taskOf(u"d1"_s, again.id));
    // Taken after the last setting is written, so the comparison shows the restore's own changes
    // and no others.
    const QJsonObject before = settingsOnDisk(rig);
    test::LogCapture log;

    QVERIFY(Restore(rig).run());

    // The rows moved.
    QCOMPARE(rig.database.fetchEmailIds(ada.id), (QSet<QString>{u"a1"_s, u"d1"_s, u"d2"_s}));
    QVERIFY(rig.database.fetchEmailIds(again.id).isEmpty());
    QCOMPARE(rig.tasks.fetchAllTasks().first().providerAccountId, ada.id);
    // The kept account has the token, in memory and in the keychain.
    const QList<EmailAccount>& accounts = rig.state->accounts()->accounts();
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts[0].id, ada.id);
    // ada had no token of its own, so it takes over the duplicate's. Without that the merge would
    // cost the user the sign-in.
    QCOMPARE(accounts[0].refreshToken, u"refresh-again"_s);
    QCOMPARE(accounts[0].accessToken, std::nullopt);
    QCOMPARE(accounts[1].refreshToken, u"refresh-bob"_s);
    QCOMPARE(rig.storedRefreshToken(ada.id), u"refresh-again"_s);
    // The duplicate's keychain item is deleted once its token has moved, as no listed account
    // would lead to it any more.
    QVERIFY(!rig.keychain.item(KeychainService::itemAccount(again.id, TokenType::refreshToken)));
    // The current account was the duplicate: there is none now.
    QVERIFY(!rig.state->accounts()->currentAccount());
    // Only the two account keys changed.
    const QJsonObject after = settingsOnDisk(rig);
    QCOMPARE(changedKeys(before, after), (QStringList{u"accounts"_s, u"currentAccountId"_s}));
    QVERIFY(!after.contains(u"currentAccountId"_s));
    QCOMPARE(rig.state->accounts()->readStoredAccounts()->size(), 2);
    // Logged for ada although it ends up with a token: its own item is looked up and found missing
    // before the duplicate's is taken over.
    QVERIFY(log.contains(u"authentication"_s, u"No refresh token found in keychain for: ada@example.com"_s));
    // The prefix ends before the part that differs from run to run, and the count makes sure that
    // one duplicate is reported once.
    QCOMPARE(log.messagesStartingWith(u"Duplicate account detected: ADA@Example.com (will reassociate "_s).size(), 1);
    QVERIFY(log.contains(u"general"_s, u"Reassociating data for 1 duplicate account(s)"_s));
    QVERIFY(log.contains(u"general"_s, u"Removed 1 duplicate account(s) on load (data reassociated)"_s));
}

// The duplicate holds the only token. Until the kept account has it in the
// keychain, both stay, in memory and in the stored list; the next start that
// can store it merges them.
void TestAccountRestore::theOnlyTokenStaysWhenTheKeptAccountCannotTakeIt()
{
    StartupRig rig;
    rig.setUpMasterKey();
    const EmailAccount ada = StartupRig::account(u"ada@example.com"_s);
    const EmailAccount again = StartupRig::account(u"ada@example.com"_s);
    rig.storeAccounts({ada, again});
    rig.storeRefreshToken(again, u"refresh-again"_s);
    rig.database.saveBatch({test::StoreFixture::email(u"d1"_s, again.id)});
    const QString keptItem = KeychainService::itemAccount(ada.id, TokenType::refreshToken);
    // Fails just the writes to the kept account's item. The duplicate's token can still be read,
    // so the restore gets as far as moving it.
    rig.keychain.failForItem(MemoryKeychain::Operation::write, keptItem, KeychainStatus::notAvailable);
    const QJsonObject before = settingsOnDisk(rig);

    QVERIFY(Restore(rig).run());

    // A pointer, so that it can be set again after the second run.
    const QList<EmailAccount>* accounts = &rig.state->accounts()->accounts();
    QCOMPARE(accounts->size(), 2);
    QCOMPARE(accounts->at(0).id, ada.id);
    // ada must not show the token in memory while the keychain lacks it.
    QCOMPARE(accounts->at(0).refreshToken, std::nullopt);
    QCOMPARE(accounts->at(1).id, again.id);
    QCOMPARE(accounts->at(1).refreshToken, u"refresh-again"_s);
    QCOMPARE(rig.storedRefreshToken(again.id), u"refresh-again"_s);
    // The mail stays with the duplicate too: the move of the rows waits until the token is safely
    // in place.
    QCOMPARE(rig.database.fetchEmailIds(again.id), QSet<QString>{u"d1"_s});
    // The file is unchanged, so the next start finds both accounts and can try again.
    QCOMPARE(settingsOnDisk(rig), before);

    // The next start, with a keychain that takes the write.
    rig.keychain.failForItem(MemoryKeychain::Operation::write, keptItem, std::nullopt);
    // A new Restore on the same rig reads the stored list again and replaces the two accounts in
    // memory.
    QVERIFY(Restore(rig).run());

    accounts = &rig.state->accounts()->accounts();
    QCOMPARE(accounts->size(), 1);
    QCOMPARE(accounts->at(0).refreshToken, u"refresh-again"_s);
    QCOMPARE(rig.storedRefreshToken(ada.id), u"refresh-again"_s);
    QVERIFY(!rig.keychain.item(KeychainService::itemAccount(again.id, TokenType::refreshToken)));
    QCOMPARE(rig.database.fetchEmailIds(ada.id), QSet<QString>{u"d1"_s});
    QCOMPARE(rig.state->accounts()->readStoredAccounts()->size(), 1);
}

void TestAccountRestore::duplicateKeys_data()
{
    QTest::addColumn<EmailAccount>("first");
    QTest::addColumn<EmailAccount>("second");
    QTest::addColumn<bool>("merged");

    const auto office = EmailProvider::office365;
    QTest::addRow("address differs in case only")
        << StartupRig::account(u"ada@example.com"_s) << StartupRig::account(u"Ada@EXAMPLE.com"_s) << true;
    // The provider is part of the comparison, so one address at two providers makes two accounts.
    QTest::addRow("same address at two providers")
        << StartupRig::account(u"ada@example.com"_s) << StartupRig::account(u"ada@example.com"_s, EmailProvider::gmail)
        << false;
    // The shared mailbox has a login address and the other account has none, which keeps them
    // apart although address and provider agree.
    QTest::addRow("shared mailbox beside its owner's own")
        << StartupRig::account(u"team@example.com"_s, office, u"ada@example.com"_s)
        << StartupRig::account(u"team@example.com"_s) << false;
    QTest::addRow("shared mailbox twice, sign-in in another case")
        << StartupRig::account(u"team@example.com"_s, office, u"ada@example.com"_s)
        << StartupRig::account(u"team@example.com"_s, office, u"ADA@example.com"_s) << true;
    // Å and å must be matched as well; a comparison that folded ASCII letters alone would keep
    // both accounts.
    QTest::addRow("non-ASCII address in another case")
        << StartupRig::account(u"ÅSA@example.com"_s) << StartupRig::account(u"åsa@example.com"_s) << true;
}

void TestAccountRestore::duplicateKeys()
{
    QFETCH(EmailAccount, first);
    QFETCH(EmailAccount, second);
    QFETCH(bool, merged);
    StartupRig rig;
    rig.setUpMasterKey();
    rig.storeAccounts({first, second});
    const QJsonObject before = settingsOnDisk(rig);

    QVERIFY(Restore(rig).run());

    // Ids rather than addresses, because they show which of the two was kept.
    QList<QUuid> ids;
    for (const EmailAccount& account : rig.state->accounts()->accounts())
        ids.append(account.id);
    const QList<QUuid> expected = merged ? QList<QUuid>{first.id} : QList<QUuid>{first.id, second.id};
    QCOMPARE(ids, expected);
    // A merge has to reach the file. Without one the restore must not write any setting.
    QCOMPARE(changedKeys(before, settingsOnDisk(rig)).isEmpty(), !merged);
}

void TestAccountRestore::unreadableListRestoresNothing_data()
{
    // Optional, so that a missing key and a key with no bytes remain two different rows.
    QTest::addColumn<std::optional<QByteArray>>("stored");

    QTest::addRow("absent") << std::optional<QByteArray>();
    QTest::addRow("no bytes") << std::optional<QByteArray>(QByteArray());
    QTest::addRow("not JSON") << std::optional<QByteArray>("[{\"id\":");
    // Valid JSON, but the account has an address and nothing else. One such entry makes the whole
    // list unreadable, instead of being skipped.
    QTest::addRow("one bad account") << std::optional<QByteArray>("[{\"email\":\"ada@example.com\"}]");
}

void TestAccountRestore::unreadableListRestoresNothing()
{
    QFETCH(std::optional<QByteArray>, stored);
    StartupRig rig;
    rig.setUpMasterKey();
    rig.settings.setData(u"accounts"_s, stored);
    const QJsonObject before = settingsOnDisk(rig);

    QVERIFY(!Restore(rig).run());

    QVERIFY(rig.state->accounts()->accounts().isEmpty());
    // The stored bytes stay as they were. Saving the empty list in memory over them would lose
    // whatever they still hold.
    QCOMPARE(settingsOnDisk(rig), before);
}

QM_TEST_MAIN(TestAccountRestore)

} // namespace tst_accountrestore
#include "tst_accountrestore.moc"
