/*
 * Checks the categories tab of the settings: adding and deleting categories, keeping the chosen
 * colour, and pushing the colours to Office 365 accounts. Each test builds a Rig that connects the
 * tab to the program state, a fake Graph server and a result timer the test releases. Edits go
 * through the tab and are compared with both the preferences in memory and the stored settings.
 * Sync tests connect accounts, set the categories and plan the server's failures before they start
 * a run, then compare the summary and the accounts marked for a new sign-in.
 */
#include "TestMain.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/RecordingSleeper.h"
#include "fakes/SteppingSleeper.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "ui/editors/CategoriesSettingsModel.h"
#include "ui/editors/CategoryListModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QTimeZone>

namespace tst_categoriessettings {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What to break in a colour sync run over two Office 365 accounts and a
// Gmail account with eleven categories.
enum class Fault { none, oneCategory, secondAccountAuth, bothAuth, bothServer, network, noCategories };

// The state of a started program (AccountsRig: real store and settings
// files, keychain in memory, sign-in on the fake identity platform), Graph on
// its fake, and the tab over them with a wait the test ends itself.
struct Rig
{
    AccountsRig program;
    FakeGraphServer graph;
    RecordingSleeper rateLimits;
    EmailFetchService fetch;
    // Holds the wait that ends the display of a summary until a test releases it, so no test
    // spends real seconds on it.
    SteppingSleeper resultTimer;
    CategoriesSettingsModel tab;
    // Watches the list model through each change and reports broken row or index rules as test
    // failures. It is initialised after the tab, whose model it needs, and before the constructor
    // body, so the first change of categories is already checked.
    QAbstractItemModelTester tester{tab.categories(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // With false, the identity platform cannot be reached, so a token that has to be renewed ends
    // in a network failure.
    explicit Rig(bool identityReachable = true)
        : program(identityReachable)
        , fetch(program.http, program.accessTokens, program.keychainService,
                {.endpoints = graph.endpoints(),
                 .clock = program.clock.clock(),
                 .timeZone = QTimeZone::utc(),
                 .rateLimitSleeper = rateLimits.sleeper()})
        , tab({program.state(), fetch, program.refreshTokens, resultTimer.sleeper(), program.clock.clock()})
    {
        // Gives the tests a known list that is also on disk. Tests that need other categories
        // replace it.
        preferences().setCategories(sampleCategories({u"Work"_s, u"Personal"_s, u"Other"_s}));
        preferences().saveSettings();
    }

    Preferences& preferences() { return *program.state().preferences(); }
    [[nodiscard]] QStringList names() const
    {
        // Reads the list in memory; storedNames() gives the saved counterpart, and comparing both
        // shows that a change was written.
        QStringList names;
        for (const EmailCategory& category : program.appState->preferences()->categories())
            names.append(category.name);
        return names;
    }
    [[nodiscard]] QStringList storedNames()
    {
        QStringList names;
        // A missing entry becomes an empty array, so the result is an empty list and not an error.
        const QJsonArray stored = StoredJson::read(program.settings, u"categories"_s).value_or(QJsonValue()).toArray();
        for (const QJsonValue& value : stored)
            names.append(EmailCategory::fromJson(value.toObject()).name);
        return names;
    }
    // Runs a colour sync and waits for its summary.
    QString sync()
    {
        tab.syncColorsToOutlook();
        // The QTRY macros return without a value and cannot be used in a function that returns a
        // string. On a timeout the marker text below shows up in the caller's comparison instead.
        if (!QTest::qWaitFor([this] { return !tab.isSyncingColors(); }, 10000))
            return u"(still syncing)"_s;
        return tab.syncResult();
    }
};

// The letter tells accounts apart and also appears in their tokens, as in "refresh-B" for account
// B.
EmailAccount office(const QString& letter)
{
    return AccountsRig::account(letter, EmailProvider::office365);
}

// Eleven names across two accounts make the 22 updates that the summaries count.
QStringList elevenNames()
{
    QStringList names;
    for (int i = 1; i <= 11; ++i)
        names.append(u"Category "_s + QString::number(i));
    return names;
}

} // namespace

class TestCategoriesSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsAsTyped_data();
    void addsAsTyped();
    void deletesAllButOther();
    void greyGetsSixDigits();
    void syncSummary_data();
    void syncSummary();
    void authFailurePromptsAndRetriesWithAFreshToken();
    void summaryGoesAfterFiveSeconds();
};

void TestCategoriesSettings::addsAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    const QStringList before{u"Work"_s, u"Personal"_s, u"Other"_s};
    // New categories go to the end of the list, even after "Other".
    QTest::addRow("new") << u"Travel"_s << before + QStringList{u"Travel"_s};
    // Names need not be unique; the test checks that the two entries get different ids.
    QTest::addRow("same name again") << u"Work"_s << before + QStringList{u"Work"_s};
    QTest::addRow("other in lower case") << u"other"_s << before + QStringList{u"other"_s};
    // The text is not trimmed, so two spaces count as a name. Only an empty field blocks adding.
    QTest::addRow("spaces kept") << u"  "_s << before + QStringList{u"  "_s};
    QTest::addRow("empty") << QString() << before;
}

// Add takes effect within the click, so a second click of a double click
// finds the field empty and adds nothing.
void TestCategoriesSettings::addsAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    Rig rig;
    rig.tab.setNewCategoryName(typed);
    QCOMPARE(rig.tab.canAdd(), !typed.isEmpty());

    rig.tab.addCategory();
    // The first call clears the field, so this one must leave the list as it is.
    rig.tab.addCategory();

    QCOMPARE(rig.names(), names);
    QCOMPARE(rig.storedNames(), names);
    QCOMPARE(rig.tab.categories()->rowCount(), names.size());
    QCOMPARE(rig.tab.newCategoryName(), QString());
    const QList<EmailCategory>& categories = rig.preferences().categories();
    // Four names mean that something was added; the row with the empty field leaves three and has
    // no new entry to look at. In the row that repeats "Work", entries 0 and 3 share a name, so
    // only the id separates them.
    if (names.size() == 4) {
        QVERIFY(categories.at(3).id != categories.at(0).id);
        QCOMPARE(categories.at(3).description, std::nullopt);
    }
}

void TestCategoriesSettings::deletesAllButOther()
{
    Rig rig;
    // Two names that differ only in case show that the protection applies to the exact name
    // "Other".
    rig.preferences().setCategories(sampleCategories({u"Work"_s, u"other"_s, u"Other"_s}));
    const CategoryListModel& list = *rig.tab.categories();
    auto canDelete = [&list](int row) { return list.index(row).data(CategoryListModel::CanDeleteRole).toBool(); };
    QVERIFY(canDelete(0));
    QVERIFY(canDelete(1));
    QVERIFY(!canDelete(2));

    // Deleting goes by id and not by name or row, so the similarly named "Other" stays.
    rig.tab.deleteCategory(list.index(1).data(CategoryListModel::CategoryIdRole).toString());
    QCOMPARE(rig.names(), (QStringList{u"Work"_s, u"Other"_s}));
    QCOMPARE(rig.storedNames(), rig.names());
}

void TestCategoriesSettings::greyGetsSixDigits()
{
    Rig rig;
    // No saturation and a value of 128 give red, green and blue of 128 each, which is 80 in
    // hexadecimal.
    rig.tab.setSelectedColor(QColor::fromHsv(0, 0, 128));
    rig.tab.setNewCategoryName(u"Grey"_s);
    rig.tab.addCategory();
    QCOMPARE(rig.preferences().categories().constLast().colorHex, u"#808080"_s);
    // The colour stays for the next category.
    QCOMPARE(rig.tab.selectedColorHex(), u"#808080"_s);
}

void TestCategoriesSettings::syncSummary_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("succeeded");
    // Eleven categories in each of two accounts: 2 x 11 = 22.
    QTest::addRow("all updated") << Fault::none << u"✅ Updated 22 categories"_s << true;
    // Having nothing to update counts as success, not as a failed run.
    QTest::addRow("no categories") << Fault::noCategories << u"✅ Updated 0 categories"_s << true;
    // One failure among 22 updates leaves 21. The run goes on after it but does not count as
    // succeeded.
    QTest::addRow("one category failed") << Fault::oneCategory << u"⚠️ Updated 21, failed 1"_s << false;
    // The first account's eleven updates stand. The second is counted as one failed account, not
    // as eleven failed categories.
    QTest::addRow("one account failed") << Fault::secondAccountAuth << u"⚠️ Updated 11, 1 account failed"_s
                                        << false;
    QTest::addRow("sign-in") << Fault::bothAuth << u"❌ Failed - check account authentication"_s << false;
    // A failure of the server or the network says what happened and what to
    // do, once: no "Failed - Failed to ...", no status number.
    QTest::addRow("server") << Fault::bothServer
                            << u"❌ Could not list the Office 365 categories. Office 365 is having problems at the "
                               u"moment. Try again in a few minutes."_s
                            << false;
    QTest::addRow("network") << Fault::network
                             << u"❌ "_s
                                    + AuthenticationError::description(AuthenticationError::Code::networkUnavailable)
                             << false;
}

void TestCategoriesSettings::syncSummary()
{
    QFETCH(Fault, fault);
    QFETCH(QString, summary);
    QFETCH(bool, succeeded);
    Rig rig(fault != Fault::network);
    EmailAccount first = office(u"A"_s);
    EmailAccount second = office(u"B"_s);
    if (fault == Fault::network) {
        // Tokens that expire at the start time have to be renewed before use, which takes the run
        // to the unreachable identity platform. The expiry is set before connect(), because the
        // accounts are copied into its argument.
        first.tokenExpiry = AccountsRig::start;
        second.tokenExpiry = AccountsRig::start;
    }
    // Gmail is never part of a run: its Graph calls would fail.
    rig.program.connect({first, AccountsRig::account(u"C"_s), second});
    rig.preferences().setCategories(fault == Fault::noCategories ? QList<EmailCategory>()
                                                                 : sampleCategories(elevenNames()));
    const QString listing = FakeGraphServer::masterCategoriesPathPattern.toString();
    const FakeResponse refused = FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"expired"_s);
    const FakeResponse broken = FakeGraphServer::error(500, u"ErrorInternalServerError"_s, u"down"_s);
    switch (fault) {
    case Fault::oneCategory:
        // Breaks the third POST to the category list, which costs the run a single category.
        rig.graph.failRequest(listing, 3, broken, "POST");
        break;
    case Fault::secondAccountAuth:
        // Account A's listing is the first GET. The two refusals from the second one on meet
        // account B's request and its repeat with a renewed token, so renewing cannot rescue it.
        rig.graph.failRequest(listing, 2, refused, "GET", 2);
        break;
    case Fault::bothAuth:
        // Four refusals cover both accounts, each with a first try and a repeat after renewal.
        rig.graph.failRequest(listing, 1, refused, "GET", 4);
        break;
    case Fault::bothServer:
        // Two are enough here: a server error is not answered with a token renewal and a repeat,
        // so each account lists once.
        rig.graph.failRequest(listing, 1, broken, "GET", 2);
        break;
    default:
        break;
    }
    QVERIFY(rig.tab.hasOffice365Accounts());

    const QString shown = rig.sync();

    QCOMPARE(shown, summary);
    QCOMPARE(rig.tab.syncSucceeded(), succeeded);
    // Only refused sign-ins may ask the user to sign in again. Server and network failures must
    // leave both the prompt and the set of marked accounts empty.
    const bool authFailure = fault == Fault::secondAccountAuth || fault == Fault::bothAuth;
    QCOMPARE(rig.program.state().processing()->pendingReauthAccount().has_value(), authFailure);
    QCOMPARE(rig.tab.accountsNeedingReauth().isEmpty(), !authFailure);
    if (fault == Fault::none)
        QCOMPARE(rig.graph.masterCategories(u"me"_s).size(), 11);
}

// The second account must sign in again: the prompt asks for it, the renewed
// token that the run obtained meanwhile is kept, and once the account list
// gives the account a fresh token the run repeats for both accounts.
void TestCategoriesSettings::authFailurePromptsAndRetriesWithAFreshToken()
{
    Rig rig;
    EmailAccount second = office(u"B"_s);
    rig.program.connect({office(u"A"_s), second});
    rig.preferences().setCategories(sampleCategories(elevenNames()));
    // Lets the renewal of account B succeed with a new pair of tokens, so the run has something to
    // keep although Graph refuses the new token as well.
    rig.program.identity.setRefreshAnswer(
        u"refresh-B"_s, FakeResponse::json(FakeIdentityServer::tokenJson(u"access-B2"_s, u"refresh-B2"_s, 3600)));
    // Used up by the first run: both refusals fall on account B, and the repeated run later meets
    // none.
    rig.graph.failRequest(FakeGraphServer::masterCategoriesPathPattern.toString(), 2,
                          FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"expired"_s), "GET", 2);

    QCOMPARE(rig.sync(), u"⚠️ Updated 11, 1 account failed"_s);
    QCOMPARE(rig.program.state().processing()->pendingReauthAccount()->id, second.id);
    // Waited for, since the refresh token may reach the keychain after the summary is shown.
    QTRY_COMPARE(rig.program.storedRefreshToken(second.id), u"refresh-B2"_s);
    QCOMPARE(rig.program.state().accounts()->account(second.id)->accessToken, u"access-B2"_s);
    QCOMPARE(rig.tab.accountsNeedingReauth(), QSet<QUuid>{second.id});

    // A list in which the account's token has lapsed starts nothing.
    second.tokenExpiry = AccountsRig::start.addSecs(-60);
    rig.program.state().accounts()->setAccounts({office(u"A"_s), second});
    QVERIFY(!rig.tab.isSyncingColors());
    QCOMPARE(rig.tab.accountsNeedingReauth(), QSet<QUuid>{second.id});

    // A new token with an hour left is what starts the repeat. The mark is cleared as the run
    // begins, within setAccounts(), so both can be checked without waiting.
    second.accessToken = u"access-B3"_s;
    second.tokenExpiry = AccountsRig::start.addSecs(3600);
    rig.program.state().accounts()->setAccounts({office(u"A"_s), second});
    QVERIFY(rig.tab.isSyncingColors());
    QVERIFY(rig.tab.accountsNeedingReauth().isEmpty());
    // All 22 updates again: the repeat covers account A too, not just the one that had failed.
    QTRY_COMPARE_WITH_TIMEOUT(rig.tab.syncResult(), u"✅ Updated 22 categories"_s, 10000);
}

void TestCategoriesSettings::summaryGoesAfterFiveSeconds()
{
    Rig rig;
    rig.program.connect({office(u"A"_s)});
    // The rig's three starting categories in one account.
    QCOMPARE(rig.sync(), u"✅ Updated 3 categories"_s);
    // The summary's wait is registered by the time the run ends, and it is the only one.
    QCOMPARE(rig.resultTimer.pending(), QList<std::chrono::milliseconds>{5000ms});

    // Another run clears the summary at its start and shows its own.
    QCOMPARE(rig.sync(), u"✅ Updated 3 categories"_s);
    // Fails if no five-second wait is pending. The summary is cleared once the released wait
    // resumes, hence the retrying comparison after it.
    QVERIFY(rig.resultTimer.release(5000ms));
    QTRY_COMPARE(rig.tab.syncResult(), QString());
}

QM_TEST_MAIN(TestCategoriesSettings)

} // namespace tst_categoriessettings

#include "tst_categoriessettings.moc"
