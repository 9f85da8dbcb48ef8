#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/MinuteTick.h"
#include "ui/common/UiSetup.h"
#include "ui/emails/CategorySuggestionsModel.h"
#include "ui/emails/EmailsTabModel.h"
#include "ui/emails/EmailsTabTexts.h"
#include "ui/state/UiContext.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>

namespace tst_emailstabmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

struct Tab
{
    TestAppContext rig;
    UiContext ui{rig.context()};
    EmailsTabModel model;

    AppState& state() { return rig.context().appState(); }
    QList<EmailCategory> categories() { return state().preferences()->categories(); }
};

const QString suggestionReply =
    u"Sure! Here are my ideas:\n[{\"name\": \"Client Work\", \"description\": \"Projects\", \"rationale\": \"Many "
    u"threads\", \"examples\": [\"a\", \"b\", \"c\", \"d\"]}, {\"name\": \"newsletters\", \"description\": \"Dup\", "
    u"\"rationale\": \"r\", \"examples\": []}, {\"name\": \"Travel\", \"description\": \"\", \"rationale\": \"r\", "
    u"\"examples\": []}]\nHope this helps."_s;

EmailAccount account(const QString& letter, EmailProvider provider = EmailProvider::office365)
{
    EmailAccount account = sampleAccount(letter);
    account.provider = provider;
    return account;
}

// The tab over the program's graph, with a sign-in that has client
// identifiers (the test host's has none), so that a renewal can succeed.
struct SigningInTab
{
    static AuthenticationService::Options signInOptions(TestAppContext& rig)
    {
        AuthenticationService::Options options;
        options.endpoints = rig.identity.endpoints();
        options.microsoftClientId = u"7f1e2d3c-0000-4000-8000-123456789abc"_s;
        options.googleClientId = u"1234-abcdef.apps.googleusercontent.com"_s;
        options.browser = rig.browser().opener();
        options.clock = rig.clock.clock();
        return options;
    }

    AppState& state() { return rig.context().appState(); }

    TestAppContext rig;
    UiContext ui{rig.context()};
    AuthenticationService signIn{rig.context().httpClient(), rig.context().authCallbackRouter(), signInOptions(rig)};
    AccessTokens tokens{signIn, rig.clock.clock()};
    AccountReauthentication reauthentication{*state().accounts(),
                                             *state().processing(),
                                             signIn,
                                             tokens,
                                             rig.context().keychainService(),
                                             rig.context().refreshTokenPersistence()};
    EmailsTabModel model{EmailsTabModel::Dependencies{
        state(), rig.context().emailProcessor(), rig.context().manualSyncRun(), rig.context().networkMonitor(),
        rig.context().settings(), reauthentication, rig.context().refreshTokenPersistence(),
        rig.context().messageActions(), rig.context().ollamaServiceFactory(), rig.clock.clock()}};
};

// The buttons a text tells the user to click: "click Sync", "or Import",
// "click 'Process Emails'".
QStringList buttonsNamedIn(const QString& text)
{
    static const QRegularExpression named(u"(?:[Cc]lick|, or) '?([A-Z][\\w-]*(?: [A-Z][\\w-]*)*)'?"_s);
    QStringList names;
    for (const QRegularExpressionMatch& match : named.globalMatch(text))
        names.append(match.captured(1));
    return names;
}

QStringList visibleButtonTexts(const QObject& window)
{
    QStringList texts;
    for (const QQuickItem* item : window.findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickAbstractButton") && item->isVisible())
            texts.append(item->property("text").toString());
    }
    return texts;
}

} // namespace

class TestEmailsTabModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QDateTime from(QDate(2026, 1, 3), QTime(12, 0));
        const QDateTime to(QDate(2026, 1, 10), QTime(12, 0));
        EmailAccount work = account(u"A"_s);
        work.displayName = u"Work Mail"_s;
        EmailAccount unnamed = account(u"B"_s, EmailProvider::gmail);
        unnamed.displayName.clear();
        using namespace EmailsTabTexts;
        QTest::newRow("tooltip, account")
            << syncButtonTooltip(work, 2, from, to, us) << u"Sync Work Mail • 1/3/26 – 1/10/26"_s;
        QTest::newRow("tooltip, address")
            << syncButtonTooltip(unnamed, 2, from, to, us).section(u" • "_s, 0, 0) << u"Sync b@example.com"_s;
        QTest::newRow("tooltip, one account")
            << syncButtonTooltip(std::nullopt, 1, from, to, us).left(17) << u"Sync 1 account • "_s;
        QTest::newRow("tooltip, five") << syncButtonTooltip(std::nullopt, 5, from, to, us).left(15)
                                       << u"Sync 5 accounts"_s;
        QTest::newRow("import, one") << importText(0.427, 1, 3) << u"42%"_s;
        QTest::newRow("import, two") << importText(0.427, 2, 3) << u"2/3"_s;
        QTest::newRow("import help, two") << importHelp(12, 2, 3) << u"Import progress: 2 of 3 accounts importing"_s;
        QTest::newRow("import help, one") << importHelp(12, 1, 3) << u"Import progress: 12 days remaining"_s;
        // The stored reset date, never a month later; never a negative count.
        QTest::newRow("quota") << quotaMessage(100, 130, QDateTime(QDate(2026, 1, 31), QTime(12, 0)), us)
                               << u"You've reached your self-imposed monthly limit of 100 API calls.\n\nThis protects "
                                  u"you from unexpected Google bills.\n\nResets: Jan 31, 2026\nRemaining: 0 calls\n\n"
                                  u"What would you like to do?"_s;
        QTest::newRow("quota, no date") << quotaMessage(100, 10, QDateTime(), us).section(u'\n', 4, 5)
                                        << u"Resets: Next month\nRemaining: 90 calls"_s;
        QTest::newRow("reauth, Gmail")
            << reauthenticationMessage(unnamed)
            << u"Your Gmail account (b@example.com) needs to be re-authenticated to grant "
               u"updated permissions. Click 'Re-authenticate' and log in again, then Sync."_s;
        QTest::newRow("reauth, none") << reauthenticationMessage(std::nullopt).left(54)
                                      << u"An email account needs to be re-authenticated to grant"_s;
        QTest::newRow("cancel") << cancelConfirmationMessage(4, u"Categorizing 5 of 9"_s)
                                << u"You have categorized 4 emails.\n\nCategorizing 5 of 9"_s;
        QTest::newRow("identity, nothing")
            << listIdentity(std::nullopt, std::nullopt, std::nullopt) << u"none:all:none"_s;
        QTest::newRow("identity, label") << listIdentity(std::nullopt, std::nullopt,
                                                         EmailSelectedLabel::predefined(SecondaryLabel::finance))
                                         << u"none:all:predefined-Finance"_s;
        QTest::newRow("identity, account") << listIdentity(work, std::nullopt, std::nullopt).section(u':', 0, 0)
                                           << work.id.toString(QUuid::WithoutBraces).toUpper();
    }

    void texts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    void suggestionsFromTheLocalModel()
    {
        Tab tab;
        // The server and model of the settings, not the default ones.
        FakeOllamaServer configured;
        configured.setGenerateReply(suggestionReply);
        tab.state().preferences()->setOllamaBaseURL(configured.baseURL());
        tab.state().preferences()->setOllamaModel(u"qwen2.5:7b"_s);
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Work"_s}));
        QAbstractItemModelTester tester(tab.model.suggestions());
        const qsizetype before = tab.categories().size();

        tab.model.suggestCategories();
        QVERIFY(tab.model.isAnalyzingCategories());
        tab.model.suggestCategories();
        QTRY_VERIFY(tab.model.showingCategorySuggestions());
        QCOMPARE(configured.generateRequests().size(), 1);
        QCOMPARE(configured.generateRequests().constFirst().value(u"model"_s).toString(), u"qwen2.5:7b"_s);
        QVERIFY(tab.rig.ollama.generateRequests().isEmpty());
        QVERIFY(!tab.model.isAnalyzingCategories());

        CategorySuggestionsModel& sheet = *tab.model.suggestions();
        QCOMPARE(sheet.count(), 3);
        QCOMPARE(sheet.subtitle(), u"Based on 3 suggestions from analyzing your emails"_s);
        QVERIFY(sheet.allSelected());
        QCOMPARE(sheet.data(sheet.index(0), CategorySuggestionsModel::ExamplesRole).toStringList().size(), 3);
        sheet.toggle(2);
        QCOMPARE(sheet.selectedCount(), 2);
        QVERIFY(!sheet.allSelected());
        sheet.addSelected();

        // "newsletters" is the existing "Newsletters"; "Travel" was deselected.
        const QList<EmailCategory> after = tab.categories();
        QCOMPARE(after.size(), before + 1);
        QCOMPARE(after.constLast().name, u"Client Work"_s);
        QCOMPARE(after.constLast().description, std::optional(u"Projects"_s));
        QCOMPARE(after.constLast().colorHex, colorValue(NamedColor::blue).toHex());
    }

    void colours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NamedColor>("color");
        QTest::newRow("Networking") << u"Networking"_s << NamedColor::blue;
        QTest::newRow("Social Newsletters") << u"Social Newsletters"_s << NamedColor::purple;
        QTest::newRow("Spam Filters") << u"Spam Filters"_s << NamedColor::gray;
        QTest::newRow("Family Money") << u"Family Money"_s << NamedColor::green;
        QTest::newRow("Travel") << u"Travel"_s << NamedColor::indigo;
    }

    void colours()
    {
        QFETCH(QString, name);
        QTEST(CategorySuggestionsModel::assignColor(name), "color");
    }

    void aFailedAnalysisShowsTheError()
    {
        Tab tab;
        tab.rig.ollama.enqueueGenerate(FakeResponse{500, {}, "boom"});
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Work"_s}));
        tab.model.suggestCategories();
        QTRY_VERIFY(tab.model.showingErrorAlert());
        QVERIFY(tab.model.errorAlertText().startsWith(u"Category analysis failed: "_s));
        QVERIFY(!tab.model.isAnalyzingCategories());
        QVERIFY(!tab.model.showingCategorySuggestions());
    }

    void theStatusCountIsWhatTheListShows()
    {
        Tab tab;
        tab.state().accounts()->setAccounts({account(u"A"_s)});
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Newsletters"_s, u"2@A:Newsletters"_s, u"3@A:Work"_s}));
        tab.state().preferences()->setHideNewslettersFromEmailsTab(true);
        QCOMPARE(tab.model.statusCategoryCount(), -1);
        for (const EmailCategory& category : tab.categories()) {
            if (category.name == u"Newsletters"_s)
                tab.state().selection()->setSelectedCategory(category);
        }
        QTRY_COMPARE(tab.model.paneEmailCount(), 2);
        QCOMPARE(tab.model.statusCategoryCount(), 2);
        QCOMPARE(tab.model.listContext(), EmailsTabModel::ListContext::Category);
        QCOMPARE(tab.model.listIdentity(), u"none:Newsletters:none"_s);
    }

    void aLabelEditReachesTheStoreOfItsAccount()
    {
        Tab tab;
        const QList<EmailAccount> accounts{account(u"A"_s), account(u"B"_s)};
        tab.state().accounts()->setAccounts(accounts);
        DatabaseService& store = tab.rig.context().databaseService();
        QList<Email> emails = sampleMessages({u"1@A:Work"_s, u"1@B:Work"_s});
        for (Email& email : emails) {
            email.receivedDate = TestAppContext::start.addDays(-1);
            store.saveEmail(email);
        }
        tab.state().mail()->setEmails(emails);
        // Changed at the provider since the list was loaded.
        store.updateReadState({emails[1].key()}, true);
        QSignalSpy writtenBack(&tab.rig.context().messageLabels(), &MessageLabels::writeBackFinished);

        tab.model.updateSecondaryLabels(emails[1], {SecondaryLabel::travel}, {});
        const auto rows = [&](const QString& letter) {
            return store.fetchEmails(sampleAccountId(letter), TestAppContext::start.addDays(-2), TestAppContext::start);
        };
        const auto stored = [&](const QString& letter) { return rows(letter).constFirst().secondaryLabels; };
        QCOMPARE(stored(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::travel});
        QVERIFY(rows(u"B"_s).constFirst().isRead);
        QVERIFY(stored(u"A"_s).isEmpty());
        QCOMPARE(tab.state().mail()->emails().at(0).secondaryLabels, QList<SecondaryLabel>());
        QCOMPARE(tab.state().preferences()->categoryLearning().getTotalManualCorrections(), 1);

        // A message deleted meanwhile is not stored again.
        store.deleteEmail(emails[0].id, emails[0].providerAccountId);
        tab.model.updateSecondaryLabels(emails[0], {SecondaryLabel::travel}, {});
        QVERIFY(rows(u"A"_s).isEmpty());

        // The list's form: the message by id and account, the labels by
        // their texts; what names nothing is dropped.
        const QUuid custom = QUuid::createUuid();
        tab.model.updateLabels(emails[1].id, sampleAccountId(u"B"_s).toString(QUuid::WithoutBraces).toUpper(),
                               {u"Finance"_s, u"No such label"_s, u"Completed Task"_s},
                               {custom.toString(QUuid::WithoutBraces).toUpper(), u"garbage"_s});
        QCOMPARE(stored(u"B"_s), (QList<SecondaryLabel>{SecondaryLabel::finance, SecondaryLabel::completedTask}));
        QCOMPARE(rows(u"B"_s).constFirst().customLabelIds, QList<QUuid>{custom});
        QCOMPARE(tab.state().mail()->categorizedEmails().value(emails[1].key()).customLabelIds, QList<QUuid>{custom});
        // Each edit went on to the provider; none is left running when the rig goes.
        QTRY_COMPARE(writtenBack.size(), 3);
    }

    // The last background sync's "5 min" moves on with the shared tick.
    void lastSyncTimeMovesOnWithTheTick()
    {
        Tab tab;
        tab.state().processing()->setLastBackgroundSync(tab.rig.clock.now().addSecs(-300));
        QCOMPARE(tab.model.backgroundText(), u"5 min"_s);
        QSignalSpy changed(&tab.model, &EmailsTabModel::changed);

        tab.rig.clock.advance(3600);
        MinuteTick::shared().tick();

        QVERIFY(!changed.isEmpty());
        QCOMPARE(tab.model.backgroundText(), u"1 hr"_s);
    }

    void removingFromTheTabDropsTheMessagesAndCaches()
    {
        Tab tab;
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Work"_s, u"2@A:Work"_s}));
        tab.state().mail()->setProcessedEmailIds({u"1"_s, u"2"_s});
        tab.model.removeEmailsFromUI({u"1"_s, u"9"_s, u"8"_s});
        QCOMPARE(keyLabels(tab.state().mail()->emails()), QStringList{u"2@A"_s});
        QCOMPARE(tab.state().mail()->processedEmailIds(), QSet<QString>{u"2"_s});
    }

    // A renewal asked for by the re-authentication prompt tells of its end
    // under a title of its own, in letters the interface font has.
    void aRenewalTellsItsOutcome_data()
    {
        QTest::addColumn<QString>("signedInAs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addRow("signed in") << u"a@example.com"_s << u"Re-authentication Successful"_s
                                   << u"Re-authentication successful! Click the Sync button to fetch emails."_s;
        QTest::addRow("signed in as someone else")
            << u"z@example.com"_s << u"Re-authentication Failed"_s
            << u"Re-authentication failed: You signed in as z@example.com, but this account signs in as "
               u"a@example.com. Sign in as a@example.com to renew it; to connect z@example.com, add it as a new "
               u"account."_s;
    }

    void aRenewalTellsItsOutcome()
    {
        QFETCH(QString, signedInAs);
        QFETCH(QString, title);
        QFETCH(QString, text);
        SigningInTab tab;
        const EmailAccount office = account(u"A"_s);
        tab.state().accounts()->setAccounts({office});
        tab.rig.identity.setProfile(
            EmailProvider::office365,
            FakeResponse::json(u"{\"displayName\": \"A\", \"mail\": \"%1\"}"_s.arg(signedInAs).toUtf8()));
        tab.state().processing()->setPendingReauthAccount(office);

        tab.model.reauthenticatePending();
        QTRY_VERIFY(tab.model.showingErrorAlert());
        QCOMPARE(tab.model.errorAlertTitle(), title);
        QCOMPARE(tab.model.errorAlertText(), text);
        const QFontMetrics metrics(QGuiApplication::font());
        for (const QChar letter : text)
            QVERIFY2(metrics.inFont(letter), qPrintable(u"no glyph for U+%1"_s.arg(letter.unicode(), 4, 16)));
        tab.model.closeErrorAlert();
        QVERIFY(!tab.model.showingErrorAlert());
    }

    // The tab's invitation to fetch mail names buttons the tab shows.
    void theInvitationNamesButtonsOnScreen()
    {
        setUpUserInterface();
        Tab tab;
        tab.state().accounts()->setAccounts({account(u"A"_s)});
        QQmlEngine engine;
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Shell\n"
                          "ApplicationWindow { width: 1100; height: 700; visible: true\n"
                          "  EmailsTab { anchors.fill: parent } }",
                          QUrl(u"qrc:/texts/EmailsTab.qml"_s));
        const std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* invitation = window->findChild<QQuickItem*>(u"noEmailsLoaded"_s);
        QVERIFY(invitation);
        QTRY_VERIFY(invitation->isVisible());

        const QStringList named = buttonsNamedIn(invitation->property("message").toString());
        QVERIFY(!named.isEmpty());
        const QStringList shown = visibleButtonTexts(*window);
        for (const QString& name : named)
            QVERIFY2(shown.contains(name), qPrintable(name + u" is not among "_s + shown.join(u", "_s)));
    }

    void alertButtonsClearWhatRaisedThem()
    {
        Tab tab;
        ProcessingState& processing = *tab.state().processing();
        const EmailAccount gmail = account(u"B"_s, EmailProvider::gmail);
        processing.setPendingPersistenceWarning(PersistenceWarning{gmail, nullptr});
        QVERIFY(tab.model.showingPersistenceWarning());
        QVERIFY(
            tab.model.persistenceWarningMessage().startsWith(u"Could not save authentication for b@example.com."_s));
        tab.model.reauthenticateFromWarning();
        QVERIFY(!tab.model.showingPersistenceWarning());
        QVERIFY(tab.model.showingReauthentication());
        QVERIFY(tab.model.reauthenticationMessage().startsWith(u"Your Gmail account (b@example.com)"_s));
        tab.model.closeReauthentication();
        QVERIFY(!tab.model.showingReauthentication());

        const QString unreadable = u"The settings file could not be read (garbage). It was kept as /x."_s;
        processing.setSettingsWarning(unreadable);
        QVERIFY(tab.model.showingSettingsWarning());
        QCOMPARE(tab.model.settingsWarningMessage(), unreadable);
        tab.model.closeSettingsWarning();
        QVERIFY(!tab.model.showingSettingsWarning());

        tab.model.requestCancel();
        QVERIFY(tab.model.showingCancelConfirmation());
        tab.model.continueRun();
        QVERIFY(!tab.model.showingCancelConfirmation());

        tab.state().preferences()->setLlmProviderType(LLMProviderType::gemini);
        tab.model.continueWithOllama();
        QCOMPARE(tab.state().preferences()->llmProviderType(), LLMProviderType::ollama);
        QVERIFY(!tab.model.showingQuotaAlert());
    }

    void content_data()
    {
        QTest::addColumn<bool>("accounts");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("emails");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<EmailsTabModel::Content>("content");
        using C = EmailsTabModel::Content;
        QTest::newRow("no accounts, loading") << false << true << true << true << C::Welcome;
        QTest::newRow("loading with mail") << true << true << true << false << C::Loading;
        QTest::newRow("run without mail") << true << false << false << true << C::List;
        QTest::newRow("nothing") << true << false << false << false << C::Empty;
    }

    void content()
    {
        QFETCH(bool, accounts);
        QFETCH(bool, loading);
        QFETCH(bool, emails);
        QFETCH(bool, processing);
        QTEST(EmailsTabModel::contentFor(accounts, loading, emails, processing), "content");
    }
};

QM_TEST_GUI_MAIN(TestEmailsTabModel)

} // namespace tst_emailstabmodel
#include "tst_emailstabmodel.moc"
