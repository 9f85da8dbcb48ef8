/*
 * Checks how the application state is put together: what it leaves untouched when it is created,
 * the parts it publishes, its starting selection, and how accounts pass through the settings file
 * from one state to the next. Most tests build a set of services over a temporary folder and hand
 * references to them to a state. Restarts are played by opening a second settings store on the
 * same path and building another state over it. The process runs on Berlin time, so that windows
 * counted in calendar days differ from fixed spans of hours.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "security/FakeOwnerAuthenticator.h"

#include "core/JsonCoding.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <ctime>

namespace tst_appstate {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The whole test runs on Berlin time, whose clocks went forward on 30 March
// and back on 26 October 2025. Set before anything reads the zone.
[[maybe_unused]] const bool berlinTime = [] {
    // The variable must be set before tzset(), which reads it. As a namespace-scope constant with
    // a runtime initialiser this runs before main.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

QDateTime utc(int year, int month, int day, int hour)
{
    return {QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()};
}

// The services a state works on, over real files in a folder of their own:
// the settings document, an in-memory keychain and a store that is not a
// test host, so that its file appears the moment anything opens it.
struct Services
{
    // Members are built in the order of their declarations below, not in the order of this list.
    // The paths need the folder, and the later services need the earlier ones.
    explicit Services(const QDateTime& now = utc(2025, 6, 15, 10))
        : clock(now)
        , settings(settingsPath())
        , passwords(keychain, owner, settings, false)
        , keychainService(keychain, passwords, false)
        , encryption(passwords, false)
        , database(encryption, storePath(), false, clock.clock())
        , tasks(database, clock.clock())
    {
    }

    [[nodiscard]] QString settingsPath() const { return folder.filePath(u"preferences.json"_s); }
    [[nodiscard]] QString storePath() const { return folder.filePath(u"QuillmarshModel.sqlite"_s); }
    [[nodiscard]] AppState::Services forState() { return forState(settings); }
    // Replaces only the settings store handed to the state. The password and quota services keep
    // using the first one, which is enough for tests that only read back what the file holds.
    [[nodiscard]] AppState::Services forState(SettingsStore& over)
    {
        return {over, keychainService, encryption,    database,     tasks, quota,
                http, endpoints,       folder.path(), clock.clock()};
    }

    // Declared first, so it is destroyed last: the folder and its files are removed after the
    // services that use them are gone.
    QTemporaryDir folder;
    test::ManualClock clock;
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator owner;
    SettingsStore settings;
    ApplicationPasswordService passwords;
    KeychainService keychainService;
    EncryptionService encryption;
    DatabaseService database;
    TaskDatabaseService tasks;
    GeminiQuotaService quota{settings, clock.clock()};
    HttpClient http;
    Endpoints endpoints;
};

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void freshStateTouchesNeitherSettingsKeychainNorStore();
    void partsArePublishedAsConstants();
    void fetchWindowIsSevenCalendarDaysBack_data();
    void fetchWindowIsSevenCalendarDaysBack();
    void selectionStartsEmpty();
    void appTabs_data();
    void appTabs();
    void savedAccountsReachTheNextState();
    void unreadableSettingsAreRestoredAndReported_data();
    void unreadableSettingsAreRestoredAndReported();
    void contextBuildsOneStateOverItsOwnStore();
    void countsFollowTheParts();
};

void TestAppState::initTestCase()
{
    // Without the zone's rules the daylight-saving rows would prove nothing.
    QCOMPARE(utc(2025, 1, 15, 12).toLocalTime().offsetFromUtc(), 3600);
    // Berlin is one hour ahead of UTC in winter and two in summer. If the zone were not in effect,
    // both offsets would be the same or wrong and the test run would say so here.
    QCOMPARE(utc(2025, 7, 15, 12).toLocalTime().offsetFromUtc(), 7200);
}

void TestAppState::freshStateTouchesNeitherSettingsKeychainNorStore()
{
    Services services;
    const AppState state(services.forState(), false);

    QVERIFY(!state.autoLoad());
    QVERIFY(!QFile::exists(services.settingsPath()));
    QCOMPARE(services.settings.keys(), QStringList());
    QCOMPARE(services.keychain.totalCallCount(), 0);
    // The store is created when something opens it, so a missing file shows that building the
    // state did not reach the database.
    QVERIFY(!QFile::exists(services.storePath()));
    QVERIFY(!state.processing()->settingsWarning());
}

void TestAppState::partsArePublishedAsConstants()
{
    Services services;
    AppState state(services.forState(), false);

    // A set drops repeated pointers, so the size of 7 below proves that no two names lead to the
    // same object.
    QSet<QObject*> parts;
    for (const char* name : {"preferences", "accounts", "mail", "tasks", "processing", "selection", "counts"}) {
        const QMetaProperty property = state.metaObject()->property(state.metaObject()->indexOfProperty(name));
        // A constant property has no change signal for a binding to follow, so the part behind it
        // must stay the same for the state's whole life.
        QVERIFY2(property.isConstant() && !property.isWritable(), name);
        auto* part = property.read(&state).value<QObject*>();
        QVERIFY2(part, name);
        parts.insert(part);
    }
    QCOMPARE(parts.size(), 7);
    // Subtracting the offset leaves out properties inherited from QObject. A part added to the
    // state fails here until it is named in the list above.
    QCOMPARE(state.metaObject()->propertyCount() - state.metaObject()->propertyOffset(), 7);
}

void TestAppState::fetchWindowIsSevenCalendarDaysBack_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("hours");

    // Seven days are 168 hours, less the one skipped in spring. The window runs from 26 March
    // 12:00 local time, which is 11:00 UTC, to 2 April 12:00, which is 10:00 UTC.
    QTest::addRow("across the spring change") << utc(2025, 4, 2, 10) << 167;
    // The repeated hour adds one: from 22 October 11:00 local time, which is 09:00 UTC, to 29
    // October 11:00, which is 10:00 UTC.
    QTest::addRow("across the autumn change") << utc(2025, 10, 29, 10) << 169;
    QTest::addRow("no change") << utc(2025, 6, 15, 10) << 168;
}

void TestAppState::fetchWindowIsSevenCalendarDaysBack()
{
    QFETCH(QDateTime, now);
    QFETCH(int, hours);

    Services services(now);
    const AppState state(services.forState(), false);
    const SelectionState& selection = *state.selection();

    QCOMPARE(selection.endDate(), now);
    const QDateTime start = selection.startDate().toLocalTime();
    // The date goes back seven days and the local time of day stays the same, so the length in
    // hours has to give way when the clocks change.
    QCOMPARE(start.date(), now.toLocalTime().date().addDays(-7));
    QCOMPARE(start.time(), now.toLocalTime().time());
    QCOMPARE(selection.startDate().secsTo(now), qint64(hours) * 3600);
}

void TestAppState::selectionStartsEmpty()
{
    Services services;
    const AppState state(services.forState(), false);
    const SelectionState& selection = *state.selection();

    QCOMPARE(selection.activeTab(), AppTab::emails);
    QCOMPARE(selection.maxEmailsToFetch(), 500);
    QVERIFY(!selection.selectedCategory());
    QVERIFY(!selection.emailSelectedLabel());
}

void TestAppState::appTabs_data()
{
    QTest::addColumn<AppTab>("tab");
    QTest::addColumn<int>("position");

    QTest::addRow("emails") << AppTab::emails << 0;
    QTest::addRow("tasks") << AppTab::tasks << 1;
    QTest::addRow("newsletters") << AppTab::newsletters << 2;
    QTest::addRow("history") << AppTab::history << 3;
}

void TestAppState::appTabs()
{
    QFETCH(AppTab, tab);
    QFETCH(int, position);

    // The row's name doubles as the text expected for the tab, so renaming a row changes what is
    // tested.
    const QString text = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(allCases<AppTab>().size(), 4u);
    QCOMPARE(allCases<AppTab>().at(position), tab);
    QCOMPARE(enumToString(tab), text);
    QCOMPARE(enumFromString<AppTab>(text), std::optional(tab));
    // Reading a tab from text is case-sensitive: "EMAILS" gives no value rather than a default.
    QCOMPARE(enumFromString<AppTab>(text.toUpper()), std::nullopt);
}

void TestAppState::savedAccountsReachTheNextState()
{
    Services services;
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.email = u"a@example.com"_s;
    account.refreshToken = u"secret"_s;
    {
        // The first state lives only in this block, so the next one can get the accounts from the
        // settings alone.
        AppState state(services.forState(), false);
        state.accounts()->setAccounts({account});
        state.accounts()->setCurrentAccount(account);
        state.saveSettings();
    }

    // A second store on the same path has to read the file, which shows that the data was written
    // and not just held in memory.
    SettingsStore reopened(services.settingsPath());
    const AppState state(services.forState(reopened), false);
    const std::optional<QList<EmailAccount>> stored = state.accounts()->readStoredAccounts();
    // The refresh token set above must not come back, because the settings hold accounts without
    // their tokens.
    QCOMPARE(stored, std::optional(QList<EmailAccount>({account.withoutTokens()})));
    QCOMPARE(reopened.string(u"currentAccountId"_s), json::uuidText(account.id));
}

void TestAppState::unreadableSettingsAreRestoredAndReported_data()
{
    QTest::addColumn<bool>("copyKept");
    QTest::addRow("last good copy kept") << true;
    QTest::addRow("no copy") << false;
}

void TestAppState::unreadableSettingsAreRestoredAndReported()
{
    QFETCH(bool, copyKept);
    Services services;
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.email = u"a@example.com"_s;
    {
        AppState state(services.forState(), false);
        state.accounts()->setAccounts({account});
        state.saveSettings();
    }
    // Saving also leaves a good copy beside the settings file. Removing it in one row takes away
    // the only source to restore from.
    const QString copyPath = SettingsStore::goodCopyPath(services.settingsPath());
    if (!copyKept)
        QVERIFY(QFile::remove(copyPath));
    {
        QFile damaged(services.settingsPath());
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text breaks off inside a string, as after an interrupted write, so it cannot be
        // parsed as JSON.
        damaged.write("{\"version\":1,\"values\":{\"accounts\":{\"type\":\"da");
    }

    SettingsStore reopened(services.settingsPath());
    const AppState state(services.forState(reopened), false);

    // With the copy the account comes back. Without it the result is no value at all, which is not
    // the same as an empty list.
    QCOMPARE(state.accounts()->readStoredAccounts(),
             copyKept ? std::optional(QList<EmailAccount>{account}) : std::nullopt);
    const std::optional<QString> warning = state.processing()->settingsWarning();
    QVERIFY(warning);
    // The damaged file is kept under a new name whose ending varies, hence the pattern. Exactly
    // one such file is expected.
    const QStringList aside = QDir(services.folder.path()).entryList({u"preferences.json.corrupt-*"_s});
    QCOMPARE(aside.size(), 1);
    QVERIFY2(warning->contains(services.folder.filePath(aside.first())), qPrintable(*warning));
    // The warning names the copy only when the settings were restored from it, while the file set
    // aside is named in both cases.
    QCOMPARE(warning->contains(copyPath), copyKept);
}

void TestAppState::contextBuildsOneStateOverItsOwnStore()
{
    test::TestAppContext test;
    AppContext& context = test.context();
    AppState& state = context.appState();
    QVERIFY(!state.autoLoad());
    QVERIFY(!state.processing()->isUnlocking());

    // The accounts part tells the context's store which accounts are live: a
    // row of an account that is gone passes to the account saving it.
    const QUuid gone = QUuid::createUuid();
    EmailAccount live;
    live.id = QUuid::createUuid();
    Email email;
    email.id = u"m1"_s;
    email.receivedDate = test::TestAppContext::start;
    email.providerAccountId = gone;
    // Saved before the state has been given accounts, so the row belongs to an id that will not be
    // among the live ones.
    context.databaseService().saveEmail(email);

    state.accounts()->setAccounts({live});
    email.providerAccountId = live.id;
    // The same message id is saved under the live account. The row changes owner, so the old
    // account ends with no ids and no second row is left behind.
    context.databaseService().saveEmail(email);
    QCOMPARE(context.databaseService().fetchEmailIds(gone), QSet<QString>());
    QCOMPARE(context.databaseService().fetchEmailIds(live.id), QSet<QString>({u"m1"_s}));
}

void TestAppState::countsFollowTheParts()
{
    Services services;
    AppState state(services.forState(), false);
    EmailAccount account;
    account.id = QUuid::createUuid();
    Email email;
    email.id = u"m1"_s;
    email.providerAccountId = account.id;
    // Uses the name of an existing category, so that the message can be counted under that
    // category's id further down.
    email.category = state.preferences()->categories().first().name;

    state.mail()->insertEmail(email);
    // The message is loaded but its account is not known yet, so it does not count. Adding the
    // account raises the count without touching the mail, so the counts have to follow both parts.
    QCOMPARE(state.counts()->displayableCount(), 0);
    state.accounts()->setAccounts({account});
    QCOMPARE(state.counts()->displayableCount(), 1);
    QCOMPARE(state.counts()->categoryCounts().value(state.preferences()->categories().first().id), 1);
    state.mail()->removeEmail(email.id, account.id);
    QCOMPARE(state.counts()->displayableCount(), 0);
}

QM_TEST_MAIN(TestAppState)

} // namespace tst_appstate
#include "tst_appstate.moc"
