/*
 * Checks the sheet that connects an account, from the form through the browser sign-in to the
 * account held in the state. One table test covers the rule that turns a signed-in account and the
 * shared-mailbox form into the account to add. The others run whole sign-ins: authenticate()
 * returns at once, the event loop carries the exchange, and the sheet then reports through its
 * signals. The part that adds the account belongs to the rig, not to the sheet, so several sheets
 * can share it and a sign-in can outlast its sheet.
 */
#include "TestMain.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "models/EmailAccount.h"
#include "state/accounts/AccountAddition.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/settings/AccountSetupModel.h"

#include <QSignalSpy>

#include <memory>

namespace tst_accountsetupmodel {

using namespace Qt::StringLiterals;
using qm::AccountSetupModel;
using qm::EmailAccount;
using qm::EmailProvider;

namespace {

// The account as a sign-in would return it, before the shared-mailbox form is applied. Repeated
// calls give the same id, which accountToAdd relies on.
EmailAccount signedIn(EmailProvider provider)
{
    EmailAccount account = qm::test::sampleAccount(u"A"_s);
    account.email = u"ada@contoso.com"_s;
    account.displayName = u"Ada Lovelace"_s;
    account.provider = provider;
    return account;
}

// Sign-in against the fake identity platform through the fake browser, the
// account handed to the state as the program does.
struct SetupRig
{
    // addition is built from parts of accounts, so accounts has to be declared, and thereby
    // constructed, before it.
    SetupRig()
        : addition(*accounts.state().accounts(), *accounts.state().tasks(), *accounts.state().preferences(),
                   accounts.refreshTokens)
    {
    }

    // Each call gives a new sheet over the same state and the same addition. The caller owns the
    // sheet and may destroy it in the middle of a sign-in.
    [[nodiscard]] std::unique_ptr<AccountSetupModel> sheet()
    {
        return std::make_unique<AccountSetupModel>(accounts.authentication, addition);
    }

    qm::test::AccountsRig accounts;
    qm::AccountAddition addition;
};

std::unique_ptr<AccountSetupModel> sheetOver(SetupRig& rig)
{
    return rig.sheet();
}

// Returns a copy, so a list taken at one moment does not change with the state afterwards.
QList<EmailAccount> accountsOf(SetupRig& rig)
{
    return rig.accounts.state().accounts()->accounts();
}

// A request with the switch on; the address is passed on exactly as typed.
AccountSetupModel::SharedMailboxRequest shared(const QString& address)
{
    return {true, address};
}

} // namespace

class TestAccountSetupModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A shared mailbox is added only for Office 365, with the switch on and an address left after
    // trimming. The mailbox address then becomes the email, and the signed-in address moves to
    // loginEmail. In the other cases the signed-in account stays as it is and loginEmail is empty.
    void accountToAdd_data()
    {
        QTest::addColumn<EmailProvider>("provider");
        QTest::addColumn<AccountSetupModel::SharedMailboxRequest>("request");
        QTest::addColumn<QString>("email");
        QTest::addColumn<std::optional<QString>>("loginEmail");
        QTest::addColumn<QString>("displayName");

        const std::optional<QString> ada(u"ada@contoso.com"_s);
        const std::optional<QString> none;
        QTest::addRow("ordinary sign-in") << EmailProvider::office365 << AccountSetupModel::SharedMailboxRequest{}
                                          << u"ada@contoso.com"_s << none << u"Ada Lovelace"_s;
        // The email is trimmed but the name is not: the first space after "Shared:" belongs to the
        // prefix, the second was typed, and the tab stays at the end.
        QTest::addRow("shared mailbox, trimmed address, name as typed")
            << EmailProvider::office365 << shared(u" support@contoso.com\t"_s) << u"support@contoso.com"_s << ada
            << u"Shared:  support@contoso.com\t"_s;
        QTest::addRow("switch on, field empty")
            << EmailProvider::office365 << shared(u""_s) << u"ada@contoso.com"_s << none << u"Ada Lovelace"_s;
        // Blanks trim to nothing, so this row ends like the empty field instead of adding a
        // mailbox without an address.
        QTest::addRow("switch on, only blanks")
            << EmailProvider::office365 << shared(u" \t  "_s) << u"ada@contoso.com"_s << none << u"Ada Lovelace"_s;
        // The switch decides, not the text: an address left in the field has no effect once the
        // switch is off.
        QTest::addRow("switch off, address typed")
            << EmailProvider::office365 << AccountSetupModel::SharedMailboxRequest{false, u"support@contoso.com"_s}
            << u"ada@contoso.com"_s << none << u"Ada Lovelace"_s;
        QTest::addRow("Gmail ignores the hidden switch") << EmailProvider::gmail << shared(u"support@contoso.com"_s)
                                                         << u"ada@contoso.com"_s << none << u"Ada Lovelace"_s;
        // Only spaces and tabs are a person's typing around an address.
        QTest::addRow("line break kept") << EmailProvider::office365 << shared(u" support@contoso.com\n"_s)
                                         << u"support@contoso.com\n"_s << ada << u"Shared:  support@contoso.com\n"_s;
    }

    void accountToAdd()
    {
        QFETCH(EmailProvider, provider);
        QFETCH(AccountSetupModel::SharedMailboxRequest, request);
        QFETCH(QString, email);
        QFETCH(std::optional<QString>, loginEmail);
        QFETCH(QString, displayName);

        const EmailAccount account = AccountSetupModel::accountToAdd(signedIn(provider), request);
        QCOMPARE(account.email, email);
        QCOMPARE(account.loginEmail, loginEmail);
        QCOMPARE(account.displayName, displayName);
        // The id survives even when the email is replaced. The refresh token is looked up by this
        // id, as connectAddsTheSharedMailboxAndCloses does.
        QCOMPARE(account.id, signedIn(provider).id);
    }

    // Hiding the shared-mailbox block by choosing Gmail keeps what was typed.
    void providerChoiceKeepsTheForm()
    {
        SetupRig rig;
        const auto sheetOwner = sheetOver(rig);
        AccountSetupModel& sheet = *sheetOwner;
        QCOMPARE(sheet.selectedProvider(), EmailProvider::office365);
        QVERIFY(!sheet.showSharedMailboxField());
        QCOMPARE(sheet.featureLines().constFirst(), u"Works with Exchange Online"_s);

        sheet.setShowSharedMailboxField(true);
        sheet.setSharedMailboxEmail(u"support@contoso.com"_s);
        sheet.setGmail(true);
        QCOMPARE(sheet.featureLines(), QStringList({u"Full Gmail feature support"_s, u"Label management"_s,
                                                    u"Secure OAuth2 authentication"_s}));
        // Going back to Office 365 must show the switch and the address as they were before Gmail
        // was chosen.
        sheet.setGmail(false);
        QVERIFY(sheet.showSharedMailboxField());
        QCOMPARE(sheet.sharedMailboxEmail(), u"support@contoso.com"_s);
    }

    void connectAddsTheSharedMailboxAndCloses()
    {
        SetupRig rig;
        const auto sheetOwner = sheetOver(rig);
        AccountSetupModel& sheet = *sheetOwner;
        QSignalSpy finished(&sheet, &AccountSetupModel::finished);
        // What the accounts part held when the sheet reported the account.
        QList<QList<EmailAccount>> heldAtReport;
        QList<EmailAccount> reported;
        // Records the state's accounts at the moment of the signal. The handler runs directly
        // inside the emission, so the copy shows whether the account was already there when
        // listeners heard of it.
        connect(&sheet, &AccountSetupModel::accountAdded, this, [&](const EmailAccount& account) {
            reported.append(account);
            heldAtReport.append(accountsOf(rig));
        });
        sheet.setShowSharedMailboxField(true);
        sheet.setSharedMailboxEmail(u" support@contoso.com "_s);

        sheet.authenticate();
        QVERIFY(sheet.isAuthenticating());
        sheet.authenticate(); // a second Connect while the browser is open
        // The sign-in proceeds while this waits. Both authenticate() calls came before it, and the
        // single opened page checked below shows that the second one started nothing.
        QVERIFY(finished.wait());
        QVERIFY(!sheet.isAuthenticating());
        QCOMPARE(rig.accounts.browser.openedUrls().size(), 1);
        const QList<EmailAccount> accounts = accountsOf(rig);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].email, u"support@contoso.com"_s);
        QCOMPARE(accounts[0].loginEmail, u"ada@contoso.com"_s);
        QCOMPARE(accounts[0].displayName, u"Shared:  support@contoso.com "_s);
        QVERIFY(accounts[0].isAuthenticated);
        QVERIFY(rig.accounts.storedRefreshToken(accounts[0].id).has_value());
        QCOMPARE(reported, accounts);
        // One report, made when the state already held the account; a listener may therefore look
        // it up at once.
        QCOMPARE(heldAtReport, QList<QList<EmailAccount>>({accounts}));
    }

    // The state refuses these without a word; the sheet closes all the same.
    void refusedAccountsCloseTheSheet()
    {
        SetupRig rig;
        const auto ownOwner = sheetOver(rig);
        AccountSetupModel& own = *ownOwner;
        QSignalSpy ownFinished(&own, &AccountSetupModel::finished);
        own.setShowSharedMailboxField(true);
        // Differs from the signed-in address only in case, and is refused as a shared mailbox of
        // that same address.
        own.setSharedMailboxEmail(u"ADA@contoso.com"_s);
        own.authenticate();
        QVERIFY(ownFinished.wait());
        QVERIFY(accountsOf(rig).isEmpty());

        // An ordinary sign-in on the same rig succeeds after the refusal. The third sheet then
        // signs in with the same address, and the list stays at one account.
        const auto firstOwner = sheetOver(rig);
        AccountSetupModel& first = *firstOwner;
        QSignalSpy firstFinished(&first, &AccountSetupModel::finished);
        first.authenticate();
        QVERIFY(firstFinished.wait());
        const auto againOwner = sheetOver(rig);
        AccountSetupModel& again = *againOwner;
        QSignalSpy againFinished(&again, &AccountSetupModel::finished);
        again.authenticate();
        QVERIFY(againFinished.wait());
        QCOMPARE(accountsOf(rig).size(), 1);
    }

    void failureIsShownAndClearedOnRetry()
    {
        SetupRig rig;
        // Set once and in force for both attempts below, so the retry fails as well.
        rig.accounts.identity.denyAuthorization(u"access_denied"_s, u"The user declined."_s);
        const auto sheetOwner = sheetOver(rig);
        AccountSetupModel& sheet = *sheetOwner;
        sheet.setGmail(true);
        QSignalSpy finished(&sheet, &AccountSetupModel::finished);
        QSignalSpy added(&sheet, &AccountSetupModel::accountAdded);
        QSignalSpy errors(&sheet, &AccountSetupModel::errorMessageChanged);

        sheet.authenticate();
        QVERIFY(errors.wait());
        // The sheet shows its own text, not the description the identity platform sent.
        QCOMPARE(sheet.errorMessage(), u"Failed to get authorization code"_s);
        QVERIFY(!sheet.isAuthenticating());
        QVERIFY(sheet.isGmail());

        sheet.authenticate();
        // The old message is gone before the event loop turns. The wait() that follows counts only
        // new emissions, so the clearing cannot pass for the second failure.
        QCOMPARE(sheet.errorMessage(), QString());
        QVERIFY(errors.wait());
        QCOMPARE(sheet.errorMessage(), u"Failed to get authorization code"_s);
        // A failure does not finish the sheet: it stays open with Gmail still chosen, ready for
        // another try.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(added.size(), 0);
        QVERIFY(accountsOf(rig).isEmpty());
    }

    // Closing the sheet does not stop the sign-in it started.
    void closedSheetStillAddsTheAccount()
    {
        SetupRig rig;
        auto sheet = sheetOver(rig);
        sheet->setGmail(true);
        sheet->authenticate();
        // Destroyed before the event loop has run, so the whole exchange takes place without the
        // sheet. The rig's addition is still alive to receive the account.
        sheet.reset();
        // No sheet is left to send a signal, so the state is polled instead.
        QTRY_COMPARE(accountsOf(rig).size(), 1);
        QCOMPARE(accountsOf(rig)[0].email, u"ada@gmail.com"_s);
        QCOMPARE(accountsOf(rig)[0].provider, EmailProvider::gmail);
    }
};

QM_TEST_GUI_MAIN(TestAccountSetupModel)

} // namespace tst_accountsetupmodel

#include "tst_accountsetupmodel.moc"
