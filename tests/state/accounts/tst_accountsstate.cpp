/*
 * Checks how the account list and the current account are held in memory, written to the settings
 * file and read back, and how changes to the list reach the mail store and listeners. For a test,
 * init() builds a store fixture, a settings store on a file in the fixture's folder, and the state
 * on top of both; cleanup() takes them down in reverse. The tests drive the state through its
 * public calls and judge it from outside: by a second state reading the same file, raw file bytes,
 * database rows and recorded signals.
 */
#include "TestMain.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "state/accounts/AccountsState.h"

#include <QFile>
#include <QSignalSpy>

namespace tst_accountsstate {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// An account that is signed in, tokens and expiry included.
EmailAccount account(const QString& address, EmailProvider provider = EmailProvider::office365)
{
    EmailAccount account;
    // A new random id on each call, so two calls with the same address give two different
    // accounts; a test has to keep the returned value to refer to the account later.
    account.id = QUuid::createUuid();
    account.email = address;
    account.provider = provider;
    account.displayName = u"Owner of "_s + address;
    account.isAuthenticated = true;
    account.accessToken = u"access-token-of-"_s + address;
    account.refreshToken = u"refresh-token-of-"_s + address;
    account.tokenExpiry = test::StoreFixture::start.addSecs(3600);
    account.customInstructions = u"Be brief"_s;
    return account;
}

// Builds the bytes expected under "accounts": a compact JSON array with one settings object per
// account. Used as input for the reading test and as the expected value after a save, where order
// and spacing count.
QByteArray storedForm(const QList<EmailAccount>& accounts)
{
    QJsonArray array;
    for (const EmailAccount& account : accounts)
        array.append(account.toSettingsJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

using Arrange = std::function<void(SettingsStore&)>;

} // namespace

class TestAccountsState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void accountsRoundTripWithoutTokens();
    void readStoredAccounts_data();
    void readStoredAccounts();
    void restoreCurrentAccount_data();
    void restoreCurrentAccount();
    void savingWithoutCurrentAccountRemovesItsKey();
    void everyChangeOfTheListTellsTheStoreWhichAccountsAreLive();
    void singleChangesNameTheAccount();
    void addressMapIsLowerCaseAndTheLaterAccountWins();

private:
    [[nodiscard]] QString settingsPath() const { return m_store->folder().filePath(u"preferences.json"_s); }
    // Counts by message id alone, across owners: 2 means that two accounts hold a copy of the same
    // message.
    [[nodiscard]] qint64 rowsOf(const QString& id) const { return m_store->rowCount(u"id = '%1'"_s.arg(id)); }

    // The order of these three matters: the state is built from the settings store and the
    // fixture's database, and the settings file lies in the fixture's folder, so the fixture comes
    // first and goes last.
    std::unique_ptr<test::StoreFixture> m_store;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AccountsState> m_state;
};

void TestAccountsState::init()
{
    m_store = std::make_unique<test::StoreFixture>();
    m_settings = std::make_unique<SettingsStore>(settingsPath());
    m_state = std::make_unique<AccountsState>(*m_settings, m_store->db());
}

void TestAccountsState::cleanup()
{
    m_state.reset();
    m_settings.reset();
    m_store.reset();
}

void TestAccountsState::accountsRoundTripWithoutTokens()
{
    const EmailAccount work = account(u"work@example.com"_s);
    const EmailAccount home = account(u"home@example.com"_s, EmailProvider::gmail);
    m_state->setAccounts({work, home});
    // The second account is made current, so a restore that merely took the first of the list
    // would fail below.
    m_state->setCurrentAccount(home);
    m_state->saveSettings();

    // The file itself, read afresh, as the next launch would.
    SettingsStore reopened(settingsPath());
    AccountsState next(reopened, m_store->db());
    const std::optional<QList<EmailAccount>> stored = next.readStoredAccounts();
    QVERIFY(stored);
    QCOMPARE(*stored, QList<EmailAccount>({work.withoutTokens(), home.withoutTokens()}));
    QCOMPARE(stored->at(0).tokenExpiry, work.tokenExpiry);
    QCOMPARE(reopened.string(u"currentAccountId"_s), json::uuidText(home.id));
    next.setAccounts(*stored);
    next.restoreCurrentAccount();
    QCOMPARE(next.currentAccount(), std::optional(home.withoutTokens()));

    // Searching the raw bytes catches a token under whatever key it might be written. Both sample
    // accounts build their tokens from these two prefixes, so one search per kind covers both.
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    QVERIFY(!document.contains("access-token-of-"));
    QVERIFY(!document.contains("refresh-token-of-"));
}

void TestAccountsState::readStoredAccounts_data()
{
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<int>("expectedCount"); // -1: no list

    // The rows run after this function has returned, which is why the lambdas that need these
    // bytes capture them by value.
    const QByteArray two = storedForm({account(u"a@example.com"_s), account(u"b@example.com"_s)});
    QTest::addRow("absent") << Arrange([](SettingsStore&) {}) << -1;
    QTest::addRow("zero-length") << Arrange([](SettingsStore& s) { s.setData(u"accounts"_s, QByteArray()); }) << -1;
    // Same text as the valid list, but stored as a string instead of as data: the kind of the
    // value decides, not its content.
    QTest::addRow("wrong kind") << Arrange([two](SettingsStore& s) {
        s.setString(u"accounts"_s, QString::fromUtf8(two));
    }) << -1;
    QTest::addRow("not JSON") << Arrange([](SettingsStore& s) { s.setData(u"accounts"_s, "[{"_ba); }) << -1;
    QTest::addRow("an object") << Arrange([](SettingsStore& s) { s.setData(u"accounts"_s, "{}"_ba); }) << -1;
    // Still well-formed JSON, but with the "email" key renamed. The answer is no list at all, not
    // a shorter list with the unreadable accounts left out.
    QTest::addRow("one bad element") << Arrange([two](SettingsStore& s) {
        QByteArray spoiled = two;
        spoiled.replace("\"email\"", "\"mail\"");
        s.setData(u"accounts"_s, spoiled);
    }) << -1;
    QTest::addRow("an element that is no object")
        << Arrange([](SettingsStore& s) { s.setData(u"accounts"_s, "[1]"_ba); }) << -1;
    // An empty list is a valid stored value and differs from no list: 0 here against -1 above.
    QTest::addRow("empty array") << Arrange([](SettingsStore& s) { s.setData(u"accounts"_s, "[]"_ba); }) << 0;
    QTest::addRow("two accounts") << Arrange([two](SettingsStore& s) { s.setData(u"accounts"_s, two); }) << 2;
}

void TestAccountsState::readStoredAccounts()
{
    QFETCH(Arrange, arrange);
    QFETCH(int, expectedCount);

    arrange(*m_settings);
    const std::optional<QList<EmailAccount>> stored = m_state->readStoredAccounts();
    QCOMPARE(stored.has_value(), expectedCount >= 0);
    if (stored)
        QCOMPARE(stored->size(), expectedCount);
    // Reading is all it does.
    QVERIFY(m_state->accounts().isEmpty());
}

void TestAccountsState::restoreCurrentAccount_data()
{
    QTest::addColumn<std::optional<QString>>("storedText");
    QTest::addColumn<QString>("expected"); // the current account's address afterwards, "" for none

    // The test body repeats this literal: the rows are built before the accounts exist, so both
    // sides have to agree on a fixed id.
    const QUuid second = QUuid::fromString(u"22222222-2222-4222-8222-222222222222"_s);
    QTest::addRow("upper-case id") << std::optional(json::uuidText(second)) << u"b@example.com"_s;
    QTest::addRow("lower-case id") << std::optional(json::uuidText(second).toLower()) << u"b@example.com"_s;
    QTest::addRow("no such account") << std::optional(json::uuidText(QUuid::createUuid())) << QString();
    QTest::addRow("not a uuid") << std::optional(u"b@example.com"_s) << u"a@example.com"_s;
    QTest::addRow("absent") << std::optional<QString>() << u"a@example.com"_s;
}

void TestAccountsState::restoreCurrentAccount()
{
    QFETCH(std::optional<QString>, storedText);
    QFETCH(QString, expected);

    EmailAccount first = account(u"a@example.com"_s);
    EmailAccount second = account(u"b@example.com"_s);
    second.id = QUuid::fromString(u"22222222-2222-4222-8222-222222222222"_s);
    m_state->setAccounts({first, second});
    // Starting with the first account as current separates the three outcomes: b means the id was
    // found, no address means the selection was cleared, a means it was left untouched.
    m_state->setCurrentAccount(first);
    m_settings->setString(u"currentAccountId"_s, storedText);

    m_state->restoreCurrentAccount();
    QCOMPARE(m_state->currentAccount() ? m_state->currentAccount()->email : QString(), expected);
}

void TestAccountsState::savingWithoutCurrentAccountRemovesItsKey()
{
    const EmailAccount only = account(u"a@example.com"_s);
    m_state->setAccounts({only});
    m_state->setCurrentAccount(only);
    m_state->saveSettings();
    // Shows that the key was there to begin with; without this, its absence further down would
    // prove nothing.
    QVERIFY(m_settings->contains(u"currentAccountId"_s));

    m_state->setCurrentAccount(std::nullopt);
    m_state->saveSettings();
    QVERIFY(!m_settings->contains(u"currentAccountId"_s));
    QCOMPARE(m_settings->data(u"accounts"_s), std::optional(storedForm({only})));
}

// The store lets a message row move to another account only away from an
// account that is not live: a row changing hands shows which ids it was told.
void TestAccountsState::everyChangeOfTheListTellsTheStoreWhichAccountsAreLive()
{
    const EmailAccount a = account(u"a@example.com"_s);
    const EmailAccount b = account(u"b@example.com"_s);
    DatabaseService& db = m_store->db();
    // Saving the same message id under another owner is the probe: the number of rows afterwards
    // tells whether the store took the former owner for live.
    const auto save = [&db](const QString& id, const EmailAccount& owner) {
        db.saveEmail(test::StoreFixture::email(id, owner.id));
    };
    save(u"of-a"_s, a);
    save(u"of-b"_s, b);
    save(u"of-b-later"_s, b);

    m_state->setAccounts({a});
    m_state->appendAccount(b);
    save(u"of-b"_s, a);
    QCOMPARE(rowsOf(u"of-b"_s), 2); // b is live: a gets a copy of its own

    QVERIFY(m_state->removeAccount(a.id));
    save(u"of-a"_s, b);
    QCOMPARE(rowsOf(u"of-a"_s), 1); // a is gone: b takes its row over
    QCOMPARE(m_store->scalar(u"SELECT providerAccountId FROM EmailEntity WHERE id = 'of-a'"_s), json::uuidText(b.id));

    // Replacing the whole list has to drop b just as removeAccount() dropped a. The third message
    // belongs to b alone until the next save.
    m_state->setAccounts({a});
    save(u"of-b-later"_s, a);
    QCOMPARE(rowsOf(u"of-b-later"_s), 1); // b is gone now
}

void TestAccountsState::singleChangesNameTheAccount()
{
    const EmailAccount a = account(u"a@example.com"_s);
    const EmailAccount b = account(u"b@example.com"_s);
    QSignalSpy reset(m_state.get(), &AccountsState::accountsReset);
    QSignalSpy changed(m_state.get(), &AccountsState::accountsChanged);
    QSignalSpy inserted(m_state.get(), &AccountsState::accountInserted);
    QSignalSpy updated(m_state.get(), &AccountsState::accountUpdated);
    QSignalSpy removed(m_state.get(), &AccountsState::accountRemoved);

    m_state->setAccounts({a});
    QCOMPARE(reset.count(), 1);
    m_state->appendAccount(b);
    // takeFirst() also removes the record, so the isEmpty() checks at the end prove that no second
    // signal came. The arguments are position and id: b lands at 1, behind a.
    QCOMPARE(inserted.takeFirst(), QVariantList({1, QVariant::fromValue(b.id)}));

    EmailAccount renamed = b;
    renamed.displayName = u"Renamed"_s;
    m_state->setCurrentAccount(b);
    QVERIFY(m_state->updateAccount(renamed));
    QCOMPARE(updated.takeFirst(), QVariantList({1, QVariant::fromValue(b.id)}));
    QCOMPARE(m_state->accounts().at(1).displayName, u"Renamed"_s);
    QCOMPARE(m_state->currentAccount(), std::optional(b)); // the caller's to replace

    QVERIFY(m_state->removeAccount(a.id));
    // The position is the one held before the removal, 0 for a, although b has moved there by now.
    QCOMPARE(removed.takeFirst(), QVariantList({0, QVariant::fromValue(a.id)}));
    QVERIFY(!m_state->removeAccount(a.id));
    QVERIFY(!m_state->updateAccount(a));

    // Four changes: set, append, update and remove. Choosing the current account and the two
    // refused calls for the absent a add nothing.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(reset.count(), 1);
    QVERIFY(inserted.isEmpty() && updated.isEmpty() && removed.isEmpty());
}

void TestAccountsState::addressMapIsLowerCaseAndTheLaterAccountWins()
{
    const EmailAccount first = account(u"Ann@Example.com"_s);
    const EmailAccount later = account(u"ann@example.COM"_s, EmailProvider::gmail);
    const EmailAccount other = account(u"bob@example.com"_s);
    m_state->setAccounts({first, later, other});

    const QHash<QString, QUuid> map = m_state->accountIdsByAddress();
    // Three accounts give two keys, as the first two addresses are equal in lower case. The first
    // account cannot be found by address but still counts as active.
    QCOMPARE(map.size(), 2);
    QCOMPARE(map.value(u"ann@example.com"_s), later.id);
    QCOMPARE(map.value(u"bob@example.com"_s), other.id);
    QCOMPARE(m_state->activeAccountIds(), QSet<QUuid>({first.id, later.id, other.id}));
}

QM_TEST_MAIN(TestAccountsState)

} // namespace tst_accountsstate
#include "tst_accountsstate.moc"
