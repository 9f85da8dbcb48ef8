/*
 * Checks the accounts page: its texts, its choice of a custom image, renewing a sign-in, removing
 * an account and the list model behind the rows. The text and image rules are static functions
 * tested from tables. Renewal and removal run through the page model against fakes; both finish in
 * the event loop, so tests wait for a signal or poll the state. A renewal ends in a success shown
 * for a set time or in an error text that stays until dismissed. The list model is tested directly
 * over the accounts state.
 */
#include "TestMain.h"
#include "helpers/TestHelpers.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "platform/AuthCallbackRouter.h"
#include "state/AppState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "ui/settings/AccountListModel.h"
#include "ui/settings/AccountsPageModel.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

namespace tst_accountspagemodel {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using qm::AccountListModel;
using qm::AccountsPageModel;
using qm::EmailAccount;
using qm::EmailProvider;

namespace {

// The address the fake identity platform signs in with for Office 365.
EmailAccount adaAccount()
{
    // The id comes from the letter and only the address is replaced, so repeated calls name the
    // same account.
    EmailAccount account = qm::test::AccountsRig::account(u"A"_s, EmailProvider::office365);
    account.email = u"ada@contoso.com"_s;
    return account;
}

EmailAccount otherAccount(const QString& letter, EmailProvider provider = EmailProvider::office365)
{
    return qm::test::AccountsRig::account(letter, provider);
}

// The page model and the list's AccountIdRole both use the id in this text form.
QString idOf(const EmailAccount& account)
{
    return qm::json::uuidText(account.id);
}

// The page over the account operations of the program, signing in against
// the fake identity platform through the fake browser.
struct Page
{
    // reauthentication is initialised through state(), which reads rig; that works because rig is
    // declared first and so already constructed. The accounts are connected before the page model
    // is made, so it starts with them in place.
    explicit Page(const QList<EmailAccount>& accounts, AccountsPageModel::Options options = {})
        : reauthentication(*state().accounts(), *state().processing(), rig.authentication, rig.accessTokens,
                           rig.keychainService, rig.refreshTokens)
    {
        rig.connect(accounts);
        model = std::make_unique<AccountsPageModel>(*state().accounts(), reauthentication, rig.removal, options);
    }

    [[nodiscard]] qm::AppState& state() { return rig.state(); }
    [[nodiscard]] QList<EmailAccount> accounts() { return state().accounts()->accounts(); }

    // Declaration order matters: the model uses reauthentication and rig, and being last it is
    // destroyed before them.
    qm::test::AccountsRig rig;
    qm::AccountReauthentication reauthentication;
    std::unique_ptr<AccountsPageModel> model;
};

// Writes a real, readable image. The format is passed explicitly because a bare name such as
// "lock-refresh" has no suffix from which QImage could derive it.
void writeImage(const QString& path, const char* format)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(path, format));
}

} // namespace

class TestAccountsPageModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accountCountText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // Only exactly 1 takes the singular; 0 is plural, and so is 11 although it ends in 1.
        QTest::addRow("none") << 0 << u"0 accounts connected"_s;
        QTest::addRow("one") << 1 << u"1 account connected"_s;
        QTest::addRow("two") << 2 << u"2 accounts connected"_s;
        QTest::addRow("eleven") << 11 << u"11 accounts connected"_s;
    }

    void accountCountText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(AccountsPageModel::accountCountText(count), text);
    }

    // A failure counts as cancelled when the description contains "cancel" in lower case, or when
    // the domain is the browser session's, whatever the description. Anything else keeps its
    // description behind a prefix. The first row meets both conditions; later rows test each one
    // alone.
    void failureText_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("text");
        QTest::addRow("browser sign-in cancelled")
            << u"The sign-in was cancelled."_s << u"WebAuthSessionError"_s << u"Re-authentication cancelled by user."_s;
        // The match is on a substring, so "uncancellable" is enough to count as a cancellation.
        QTest::addRow("cancel inside a longer word")
            << u"Request was uncancellable"_s << u"AuthError"_s << u"Re-authentication cancelled by user."_s;
        // The match is case-sensitive: "Cancelled" does not contain "cancel", so this is shown as
        // a failure.
        QTest::addRow("only a capital C")
            << u"Cancelled by policy"_s << u"AuthError"_s << u"Re-authentication failed: Cancelled by policy"_s;
        QTest::addRow("the browser session's own domain")
            << u"No callback"_s << u"WebAuthSessionError"_s << u"Re-authentication cancelled by user."_s;
        QTest::addRow("anything else") << u"Token exchange failed"_s << u"AuthError"_s
                                       << u"Re-authentication failed: Token exchange failed"_s;
    }

    void failureText()
    {
        QFETCH(QString, description);
        QFETCH(QString, domain);
        QFETCH(QString, text);
        QCOMPARE(AccountsPageModel::failureText(description, domain), text);
    }

    // Each row lists the files to create in the images folder and the one that must be chosen; an
    // empty name means no image.
    void customImage_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::addRow("none") << QStringList() << QString();
        QTest::addRow("a PNG and no PDF") << QStringList{u"lock-refresh.png"_s} << u"lock-refresh.png"_s;
        // The SVG is written first, so the PNG cannot win merely by being the older file.
        QTest::addRow("PNG before SVG") << QStringList{u"lock-refresh.svg"_s, u"lock-refresh.png"_s}
                                        << u"lock-refresh.png"_s;
        // The PDF has the right name but no valid content, so a file must be readable, not just
        // present, to be chosen.
        QTest::addRow("an unreadable PDF is passed over")
            << QStringList{u"lock-refresh.pdf"_s, u"lock-refresh.png"_s} << u"lock-refresh.png"_s;
        QTest::addRow("the bare name last") << QStringList{u"lock-refresh"_s} << u"lock-refresh"_s;
        QTest::addRow("another name") << QStringList{u"lock.png"_s} << QString();
    }

    void customImage()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        QTemporaryDir resources;
        // The lookup is given the resources folder and searches its images subfolder, so the files
        // have to go there.
        QVERIFY(QDir(resources.path()).mkpath(u"images"_s));
        for (const QString& file : files) {
            const QString path = resources.path() + u"/images/"_s + file;
            if (file.endsWith(u".pdf"))
                qm::test::writeFile(path, "%PDF-1.4 not really");
            else if (file.endsWith(u".svg"))
                qm::test::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>");
            else
                writeImage(path, "PNG");
        }
        const QUrl image = AccountsPageModel::customImage(resources.path(), u"lock-refresh"_s);
        // With no match the result is an empty QUrl, not a path to a missing file.
        QCOMPARE(image, chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(resources.path() + u"/images/"_s + chosen));
    }

    // While one renewal runs, nothing else can start: not a second renewal,
    // not a removal. A success shows for its own moment.
    void reauthenticationSucceeds()
    {
        const EmailAccount other = otherAccount(u"B"_s, EmailProvider::gmail);
        // The long time-out keeps it out of this test, and the short success display lets the
        // second wait() see it end.
        Page page({adaAccount(), other}, {.reauthTimeout = 60s, .successDuration = 50ms});
        AccountsPageModel& model = *page.model;
        QSignalSpy success(&model, &AccountsPageModel::showReauthSuccessChanged);

        model.startReauth(idOf(adaAccount()));
        QVERIFY(model.isReauthenticating());
        QCOMPARE(model.reauthenticatingAccountId(), idOf(adaAccount()));
        // The event loop has not run since the first start, so that renewal is certainly still in
        // progress when the second start and the removal are tried.
        model.startReauth(idOf(other));
        QCOMPARE(model.reauthenticatingAccountId(), idOf(adaAccount()));
        model.removeAccount(idOf(other));
        QCOMPARE(page.accounts().size(), 2);

        QVERIFY(success.wait());
        QVERIFY(model.showReauthSuccess());
        QVERIFY(!model.isReauthenticating());
        QCOMPARE(model.reauthError(), QString());
        // One page in the browser: the refused second renewal never got as far as opening its own.
        QCOMPARE(page.rig.browser.openedUrls().size(), 1);
        // The signal fires twice, once when the success appears and once when its 50 ms are over;
        // this waits for the second.
        QVERIFY(success.wait());
        QVERIFY(!model.showReauthSuccess());
    }

    // A sign-in with a different address must not renew the account. Only the prefix is compared,
    // as the rest depends on the reason for the failure.
    void reauthenticationFails()
    {
        Page page({otherAccount(u"B"_s)});
        AccountsPageModel& model = *page.model;
        QSignalSpy errors(&model, &AccountsPageModel::reauthErrorChanged);

        // The fake platform signs in as ada@contoso.com, not as b@example.com.
        model.startReauth(idOf(otherAccount(u"B"_s)));
        QVERIFY(errors.wait());
        QVERIFY(model.reauthError().startsWith(u"Re-authentication failed: "_s));
        QVERIFY(!model.isReauthenticating());
        QVERIFY(!model.showReauthSuccess());

        // The error stays until it is dismissed; it has no display time like the success.
        model.dismissError();
        QCOMPARE(model.reauthError(), QString());
    }

    // Cancel and the time-out stop only the waiting: the sign-in left open in
    // the browser still shows its outcome when it comes.
    void givingUpLeavesTheSignInOpen_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("shown");
        QTest::addRow("cancel") << true << AccountsPageModel::cancelledText.toString();
        QTest::addRow("time-out") << false << AccountsPageModel::timedOutText.toString();
    }

    void givingUpLeavesTheSignInOpen()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, shown);
        // Only the time-out row waits for the time-out: a loaded machine
        // may take longer than it to open the browser.
        Page page({adaAccount()}, {.reauthTimeout = cancel ? 600s : 100ms, .successDuration = 10s});
        AccountsPageModel& model = *page.model;
        // The user leaves the browser page open: its callback is held back.
        QUrl heldBack;
        // Keeps the genuine callback and lets the browser send one with a foreign state value
        // instead. The state ties a callback to the sign-in that asked for it, so the altered one
        // does not complete this sign-in, which goes on waiting.
        page.rig.browser.setRedirectFilter([&heldBack](const QUrl& redirect) {
            heldBack = redirect;
            QUrlQuery query(redirect);
            // addQueryItem appends and does not replace, so the genuine state has to be removed
            // first.
            query.removeAllQueryItems(u"state"_s);
            query.addQueryItem(u"state"_s, u"someone-else"_s);
            QUrl forged = redirect;
            forged.setQuery(query);
            return forged;
        });
        QSignalSpy errors(&model, &AccountsPageModel::reauthErrorChanged);

        model.startReauth(idOf(adaAccount()));
        QVERIFY(model.isReauthenticating());
        // Once the browser is idle the callback has been captured, so heldBack is set before it is
        // delivered below.
        QVERIFY(page.rig.browser.waitUntilIdle());
        // Cancelling takes effect at once. The 100 ms time-out may already have fired while the
        // browser was working, so the spy is polled for any recorded change; wait() would miss an
        // earlier one.
        if (cancel)
            model.cancelReauth();
        else
            QTRY_VERIFY(!errors.isEmpty());
        QCOMPARE(model.reauthError(), shown);
        QVERIFY(!model.isReauthenticating());

        // Created after the giving up, so it records only what the late callback causes.
        QSignalSpy success(&model, &AccountsPageModel::showReauthSuccessChanged);
        // Delivers the genuine callback with its original state. It is still accepted, although
        // the page no longer reports a renewal in progress.
        QVERIFY(page.rig.router.deliver(heldBack));
        QVERIFY(success.wait());
        QVERIFY(model.showReauthSuccess());
        // The late success does not clear the message: both are shown together, the success for
        // the 10 s set above.
        QCOMPARE(model.reauthError(), shown);
    }

    void removalNamesTheAddressAndRemoves()
    {
        const EmailAccount gmail = otherAccount(u"B"_s, EmailProvider::gmail);
        Page page({adaAccount(), gmail});
        AccountsPageModel& model = *page.model;
        QCOMPARE(model.accountCountText(), u"2 accounts connected"_s);
        QVERIFY(model.removalQuestion(idOf(gmail)).contains(u"b@example.com"_s));

        QSignalSpy changed(&model, &AccountsPageModel::accountsChanged);
        // Confirms that a token exists before the removal; otherwise the check for its absence
        // afterwards would prove nothing.
        QVERIFY(page.rig.storedRefreshToken(gmail.id).has_value());
        model.removeAccount(idOf(gmail));
        // Removal ends in the event loop, so the list is polled. By the time the account is seen
        // gone, its refresh token must be gone too.
        QTRY_COMPARE(page.accounts().size(), 1);
        QCOMPARE(page.rig.storedRefreshToken(gmail.id), std::nullopt);
        QCOMPARE(model.accountCountText(), u"1 account connected"_s);
        model.removeAccount(idOf(adaAccount()));
        QTRY_VERIFY(!model.hasAccounts());
        // At least one signal for each of the two removals; further emissions are allowed.
        QVERIFY(changed.size() >= 2);
    }

    // Rows follow the list one change at a time.
    void listFollowsTheAccounts()
    {
        qm::test::AccountsRig rig;
        qm::AccountsState& accounts = *rig.state().accounts();
        // In place before the list model is made, so this account is the starting content and
        // causes no insertion.
        accounts.setAccounts({adaAccount()});
        AccountListModel list(accounts);
        // Checks the rules of item models on every change below and reports a violation as a test
        // failure.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

        const EmailAccount gmail = otherAccount(u"B"_s, EmailProvider::gmail);
        accounts.appendAccount(gmail);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(list.data(list.index(0), AccountListModel::ProviderSymbolRole), u"envelope.badge"_s);
        QCOMPARE(list.data(list.index(1), AccountListModel::ProviderSymbolRole), u"envelope"_s);
        QCOMPARE(list.data(list.index(1), AccountListModel::AccountIdRole), idOf(gmail));

        // The same id with a new name: the update finds the existing row and changes its data
        // instead of adding a row.
        EmailAccount renamed = adaAccount();
        renamed.displayName = u"Ada at work"_s;
        accounts.updateAccount(renamed);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(list.data(list.index(0), AccountListModel::DisplayNameRole), u"Ada at work"_s);

        accounts.removeAccount(renamed.id);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(list.count(), 1);
        // The Gmail account has moved up from row 1 to row 0.
        QCOMPARE(list.data(list.index(0), AccountListModel::EmailRole), u"b@example.com"_s);

        accounts.setAccounts({});
        // Replacing the whole list is the one step that resets the model. The total of 1 also
        // shows that the append, the update and the removal did not.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(list.count(), 0);
    }
};

QM_TEST_GUI_MAIN(TestAccountsPageModel)

} // namespace tst_accountspagemodel

#include "tst_accountspagemodel.moc"
