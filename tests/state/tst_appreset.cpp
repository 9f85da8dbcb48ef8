/*
 * Checks that a reset started from the lock screen deletes the master key, the accounts' refresh
 * tokens and the settings. Each test builds a program with two stored accounts and none in memory,
 * runs the reset to its end and looks at what is left in the in-memory keychain and the settings.
 * Failures injected into single keychain items show which deletions stop the reset and which are
 * passed over.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "state/AccountsRig.h"

#include "models/EmailAccount.h"
#include "services/security/ApplicationPasswordError.h"
#include "state/accounts/AccountsState.h"
#include "state/AppReset.h"

namespace tst_appreset {

using namespace qm;
using namespace Qt::StringLiterals;
using Operation = MemoryKeychain::Operation;

namespace {

// The id is written in upper case without braces. This has to match the name under which the token
// was stored, or the checks for a missing item would pass without proving anything.
QString tokenItem(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + u".refreshToken"_s;
}

// A program that stored two accounts and was then locked: the lock screen
// shows before the accounts are loaded, so none is in memory.
struct LockedProgram
{
    // The body runs after the members below are built, so the rig, both accounts and the reset
    // object are ready here.
    LockedProgram()
    {
        rig.connect({a, b});
        rig.keychain.setItem(u"gemini_api_key"_s, "sealed");
        // Empties only the list in memory; the stored list still names both accounts, and the
        // reset relies on that.
        rig.state().accounts()->setAccounts({});
    }

    // The rig has to come first, because the reset object is built from its parts.
    test::AccountsRig rig;
    EmailAccount a = test::AccountsRig::account(u"A"_s);
    EmailAccount b = test::AccountsRig::account(u"B"_s, EmailProvider::office365);
    AppReset reset{rig.passwords, rig.settings, rig.keychainService, *rig.state().accounts()};
};

} // namespace

class TestAppReset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stored account list names the tokens, though no account is loaded.
    void deletesKeyTokensAndSettings()
    {
        LockedProgram program;
        QVERIFY(program.rig.keychain.item(tokenItem(program.a.id)));
        QCOMPARE(program.reset.accountIds(), (QList<QUuid>{program.a.id, program.b.id}));

        test::waitForTask(program.reset.reset());

        QVERIFY(!program.rig.keychain.item(u"masterKey"_s));
        QVERIFY(!program.rig.keychain.item(tokenItem(program.a.id)));
        QVERIFY(!program.rig.keychain.item(tokenItem(program.b.id)));
        QCOMPARE(program.rig.settings.keys(), QStringList());
        // Nothing is left to fall back to either.
        QCOMPARE(SettingsStore(SettingsStore::goodCopyPath(program.rig.settings.filePath())).keys(), QStringList());
        // An item that is neither the master key nor a refresh token survives the reset.
        QVERIFY(program.rig.keychain.item(u"gemini_api_key"_s));
    }

    void keyThatCannotBeDeletedLeavesEverything()
    {
        LockedProgram program;
        const QStringList keys = program.rig.settings.keys();
        // Only the removal of the master key fails; the other items could still be deleted.
        program.rig.keychain.failForItem(Operation::remove, u"masterKey"_s, KeychainStatus::otherFailure);

        const auto failure =
            test::captureError<ApplicationPasswordError>([&] { test::waitForTask(program.reset.reset()); });

        QVERIFY(failure);
        QVERIFY(program.rig.keychain.item(u"masterKey"_s));
        QVERIFY(program.rig.keychain.item(tokenItem(program.a.id)));
        // The error ends the reset before tokens or settings are touched. The key therefore has to
        // go first, so that a failure leaves the program as it was.
        QCOMPARE(program.rig.settings.keys(), keys);
    }

    void tokenThatCannotBeDeletedIsSkipped()
    {
        LockedProgram program;
        // Unlike the master key, a token that cannot be removed does not stop the reset: the other
        // token and the settings still go.
        program.rig.keychain.failForItem(Operation::remove, tokenItem(program.a.id), KeychainStatus::otherFailure);

        test::waitForTask(program.reset.reset());

        QVERIFY(program.rig.keychain.item(tokenItem(program.a.id)));
        QVERIFY(!program.rig.keychain.item(tokenItem(program.b.id)));
        QCOMPARE(program.rig.settings.keys(), QStringList());
    }

    // Accounts in memory come first; an unreadable stored list adds none.
    void accountIdsFromMemoryAndStore()
    {
        LockedProgram program;
        const EmailAccount c = test::AccountsRig::account(u"C"_s);
        program.rig.state().accounts()->setAccounts({c, program.a});
        // Account A is both in memory and in the store but is listed once, at its place in memory.
        // B is known from the store alone and follows.
        QCOMPARE(program.reset.accountIds(), (QList<QUuid>{c.id, program.a.id, program.b.id}));

        program.rig.settings.setData(AccountsState::accountsKey.toString(), QByteArray("not json"));
        QCOMPARE(program.reset.accountIds(), (QList<QUuid>{c.id, program.a.id}));
    }
};

QM_TEST_MAIN(TestAppReset)

} // namespace tst_appreset

#include "tst_appreset.moc"
