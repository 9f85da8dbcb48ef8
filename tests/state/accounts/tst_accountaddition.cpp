/*
 * Checks what adding a signed-in account does: which candidates are refused, which account is
 * current afterwards, and how a refresh token that could not be stored is reported. Each test
 * builds its own AccountsRig, calls addAccount on an object from addition(), and then reads the
 * state objects, the settings, the keychain or the log. In the duplicate test the accounts are
 * written as short texts that described() turns into EmailAccount values. Refused and accepted
 * rows share one body, which branches on whether a refusal text is expected.
 */
#include "StateWait.h"
#include "TestMain.h"
#include "log/LogCapture.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "state/ProcessingState.h"
#include "state/accounts/AccountAddition.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

namespace tst_accountaddition {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// "<address> <Gmail|Office> [<login address>|-|'']": "-" for no login
// address, "''" for an empty one.
EmailAccount described(const QString& letter, const QString& description)
{
    const QStringList words = description.split(u' ');
    // A provider word other than "Gmail" gives an Office 365 account.
    EmailAccount account =
        AccountsRig::account(letter, words.at(1) == u"Gmail" ? EmailProvider::gmail : EmailProvider::office365);
    account.email = words.at(0);
    // A missing third word counts as "-", and loginEmail then stays as the rig made it.
    const QString login = words.value(2, u"-"_s);
    // An empty login address is set as an empty text and not skipped, because one row needs it to
    // differ from no login address at all.
    if (login != u"-")
        account.loginEmail = login == u"''" ? QString(u""_s) : login;
    return account;
}

// Each call builds a new object over the same rig, so two additions in one test share what they
// know through the rig's state and not through the object.
AccountAddition addition(AccountsRig& rig)
{
    AppState& state = rig.state();
    return AccountAddition(*state.accounts(), *state.tasks(), *state.preferences(), rig.refreshTokens);
}

} // namespace

class TestAccountAddition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesMalformedAndDuplicateAccounts_data();
    void refusesMalformedAndDuplicateAccounts();
    void firstAccountIsCurrentLaterOnesShowAll();
    void aSignInThatCannotBeKeptIsToldAtOnce_data();
    void aSignInThatCannotBeKeptIsToldAtOnce();
};

void TestAccountAddition::refusesMalformedAndDuplicateAccounts_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("refusal");

    const QString duplicate = u"Skipping duplicate account: %1 (loginEmail: %2)"_s;
    // An empty refusal means that the candidate has to be accepted.
    QTest::addRow("another address") << u"ada@x.org Gmail"_s << u"bob@x.org Gmail"_s << QString();
    QTest::addRow("same address in other letters")
        << u"ada@x.org Gmail"_s << u"Ada@X.org Gmail"_s << duplicate.arg(u"Ada@X.org"_s, u"none"_s);
    QTest::addRow("same address, other provider") << u"ada@x.org Gmail"_s << u"ada@x.org Office"_s << QString();
    // No login address and an empty one count as different, so both accounts are listed.
    QTest::addRow("no login address and an empty one")
        << u"ada@x.org Office -"_s << u"ada@x.org Office ''"_s << QString();
    QTest::addRow("same login address in other letters")
        << u"team@x.org Office ada@x.org"_s << u"team@x.org Office ADA@x.org"_s
        << duplicate.arg(u"team@x.org"_s, u"ADA@x.org"_s);
    // The login address is part of what makes an account the same, so one mailbox may be listed
    // once for each user who signs in to it.
    QTest::addRow("same shared mailbox, another user")
        << u"team@x.org Office ada@x.org"_s << u"team@x.org Office bob@x.org"_s << QString();
    // The listed account has nothing in common with the candidate, so the refusal comes from the
    // candidate alone. TEAM against team shows that letter case is ignored here too.
    QTest::addRow("shared mailbox signing in as itself")
        << u"ada@x.org Gmail"_s << u"team@x.org Office TEAM@x.org"_s
        << u"Invalid shared mailbox config: loginEmail cannot equal email (team@x.org)"_s;
}

void TestAccountAddition::refusesMalformedAndDuplicateAccounts()
{
    QFETCH(QString, listed);
    QFETCH(QString, added);
    QFETCH(QString, refusal);

    AccountsRig rig;
    AccountsState& accounts = *rig.state().accounts();
    // The letters differ, so a duplicate is recognised by address, provider and login address and
    // not by an equal id.
    const EmailAccount known = described(u"A"_s, listed);
    const EmailAccount candidate = described(u"B"_s, added);
    // These setters change memory only. That is why a stored list of nullopt after a refusal
    // proves that nothing was saved.
    accounts.setAccounts({known});
    accounts.setCurrentAccount(known);
    const LogCapture log;

    addition(rig).addAccount(candidate);

    if (!refusal.isEmpty()) {
        QCOMPARE(accounts.accounts(), QList<EmailAccount>({known}));
        QCOMPARE(accounts.currentAccount(), known);
        QCOMPARE(accounts.readStoredAccounts(), std::nullopt);
        // The empty prefix matches every message of the category, so the refusal must be the one
        // line logged under "general".
        QCOMPARE(log.messagesStartingWith(u""_s, u"general"_s), QStringList({refusal}));
        return;
    }
    QCOMPARE(accounts.accounts(), QList<EmailAccount>({known, candidate}));
    // The stored list is compared without tokens, since those do not belong in the settings.
    QCOMPARE(accounts.readStoredAccounts(), QList<EmailAccount>({known.withoutTokens(), candidate.withoutTokens()}));
}

void TestAccountAddition::firstAccountIsCurrentLaterOnesShowAll()
{
    AccountsRig rig;
    AppState& state = rig.state();
    // This id belongs to neither account added below, so the filters can change only because the
    // addition resets them.
    const QUuid elsewhere = sampleAccountId(u"Z"_s);
    state.tasks()->setTaskAccountFilter(elsewhere);
    state.tasks()->setHistoryAccountFilter(elsewhere);
    state.preferences()->setNewsletterAccountFilter(elsewhere);
    const EmailAccount first = AccountsRig::account(u"A"_s);
    const EmailAccount second = AccountsRig::account(u"B"_s);

    addition(rig).addAccount(first);

    QCOMPARE(state.accounts()->currentAccount(), first);
    QCOMPARE(rig.settings.string(AccountsState::currentAccountIdKey.toString()), json::uuidText(first.id));
    // The first addition leaves the filters alone; the second one clears them.
    QCOMPARE(state.tasks()->taskAccountFilter(), elsewhere);

    addition(rig).addAccount(second);

    QCOMPARE(state.accounts()->accounts(), QList<EmailAccount>({first, second}));
    // With two accounts none is current, and the stored id goes as well, so the next start does
    // not bring the first account back as current.
    QCOMPARE(state.accounts()->currentAccount(), std::nullopt);
    QCOMPARE(rig.settings.string(AccountsState::currentAccountIdKey.toString()), std::nullopt);
    QCOMPARE(state.tasks()->taskAccountFilter(), std::nullopt);
    QCOMPARE(state.tasks()->historyAccountFilter(), std::nullopt);
    QCOMPARE(state.preferences()->newsletterAccountFilter(), std::nullopt);
    // The cleared filter is removed from the settings, not kept there as an empty value.
    QVERIFY(!rig.settings.keys().contains(u"newsletterAccountFilter"_s));
}

void TestAccountAddition::aSignInThatCannotBeKeptIsToldAtOnce_data()
{
    QTest::addColumn<QString>("keyring");
    QTest::addColumn<bool>("kept");
    QTest::addRow("kept") << u"answers"_s << true;
    QTest::addRow("the key not unlocked yet") << u"locked"_s << false;
    QTest::addRow("the keyring refuses") << u"refuses"_s << false;
}

// The user has just signed in: a refresh token that cannot be kept is told
// at once, with the account, rather than found missing at the next start,
// where the sign-in would look withdrawn.
void TestAccountAddition::aSignInThatCannotBeKeptIsToldAtOnce()
{
    QFETCH(QString, keyring);
    QFETCH(bool, kept);
    AccountsRig rig;
    // The two failures sit at different levels: "locked" closes the password side of the rig,
    // "refuses" makes each keychain write fail. "answers" needs no preparation.
    if (keyring == u"locked")
        rig.passwords.lock();
    else if (keyring == u"refuses")
        rig.keychain.failAlways(MemoryKeychain::Operation::write, KeychainStatus::notAvailable);
    const EmailAccount account = AccountsRig::account(u"A"_s);
    const ProcessingState& processing = *rig.state().processing();

    addition(rig).addAccount(account);

    // Holds for all three rows: a token that cannot be stored does not undo the addition.
    QCOMPARE(rig.state().accounts()->accounts(), QList<EmailAccount>{account});
    if (kept) {
        QCOMPARE(rig.storedRefreshToken(account.id), u"refresh-A"_s);
        QCOMPARE(processing.pendingPersistenceWarning(), std::nullopt);
        return;
    }
    // The warning may come after addAccount has returned, so the test waits for it up to stateWait
    // instead of reading it once.
    QTRY_VERIFY_WITH_TIMEOUT(processing.pendingPersistenceWarning().has_value(), stateWait);
    QCOMPARE(processing.pendingPersistenceWarning()->account, account);
    QVERIFY(processing.pendingPersistenceWarning()->error);
}

QM_TEST_MAIN(TestAccountAddition)

} // namespace tst_accountaddition
#include "tst_accountaddition.moc"
