/*
 * Checks Preferences, which keeps the program's settings in memory over a settings file and
 * chooses the language model provider from them. An instance starts with defaults,
 * readStoredSettings() takes over the usable values of the file, and saveSettings() writes one
 * fixed group of keys while others are written on assignment. The Gemini quota is shared with
 * GeminiQuotaService, and the API key comes from the keychain, so changes made there must show
 * here too. Many tests act out a restart by opening a second Rig on the same folder after the
 * first one has gone.
 */
#include "ManualClock.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/FakeGeminiServer.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/NamedColor.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

namespace tst_preferences {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};
const QDateTime someDate{QDate(2025, 2, 14), QTime(9, 30, 15), QTimeZone::utc()};
const QUuid accountId = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);
const QString accountIdText = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
const QString missingKey = u"Gemini API key is required. Please add your API key in Settings → LLM."_s;

// The program's graph around one Preferences, with its settings in `folder`.
struct Rig
{
    explicit Rig(const QString& folder, Endpoints endpoints = {})
        : settings(SettingsStore::pathIn(folder))
        , endpoints(std::move(endpoints))
    {
    }

    // Members are built in this order whatever the constructor lists, and each takes earlier ones
    // as arguments. Preferences uses nearly everything and therefore comes last.
    test::ManualClock clock{start};
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    // The master key's own settings, kept apart so that they never count as ours.
    SettingsStore passwordSettings;
    ApplicationPasswordService passwords{keychain, authenticator, passwordSettings, false};
    KeychainService keys{keychain, passwords, false};
    // Sealing in its test form, which needs no key: each instance here has
    // a keychain of its own.
    EncryptionService encryption{passwords, true};
    // Opens the file in the test's folder: two rigs on one folder share their settings, while rigs
    // on different folders are independent.
    SettingsStore settings;
    GeminiQuotaService quota{settings, clock.clock()};
    HttpClient http;
    // Must stay above prefs, whose initializer reads this member and not the constructor's
    // parameter of the same name, which has been moved from.
    Endpoints endpoints;
    Preferences prefs{settings, keys, encryption, quota, http, endpoints, clock.clock()};
};

// What the settings file holds under `key`: its kind and value.
std::pair<QString, QVariant> stored(const SettingsStore& settings, const QString& key)
{
    // The first reader that returns a value decides the kind, so the order matters for a value
    // that more than one of them accepts. Integers are tried before reals for that reason.
    if (const auto v = settings.boolValue(key))
        return {u"bool"_s, *v};
    if (const auto v = settings.integer(key))
        return {u"integer"_s, *v};
    if (const auto v = settings.real(key))
        return {u"double"_s, *v};
    if (const auto v = settings.string(key))
        return {u"string"_s, *v};
    if (const auto v = settings.data(key))
        return {u"data"_s, *v};
    if (const auto v = settings.date(key))
        return {u"date"_s, *v};
    // No reader accepted the key. The tests compare this kind like the others, to prove that a key
    // was not written or was removed.
    return {u"absent"_s, {}};
}

void store(SettingsStore& settings, const QString& key, const QString& kind, const QVariant& value)
{
    // A kind that matches no branch writes nothing. The data rows use "absent" in this way to
    // leave the key out.
    if (kind == u"data")
        settings.setData(key, value.toByteArray());
    else if (kind == u"string")
        settings.setString(key, value.toString());
    else if (kind == u"bool")
        settings.setBool(key, value.toBool());
    else if (kind == u"integer")
        settings.setInteger(key, value.toLongLong());
    else if (kind == u"double")
        settings.setReal(key, value.toDouble());
    else if (kind == u"date")
        settings.setDate(key, value.toDateTime());
}

// Categories compared by what the user sees: their ids are new in every instance.
QVariant comparable(const QVariant& value)
{
    // Values of other types are handed back unchanged, so callers can pass any property through
    // here.
    if (value.metaType() != QMetaType::fromType<QList<EmailCategory>>())
        return value;
    QStringList shown;
    for (const EmailCategory& category : value.value<QList<EmailCategory>>())
        shown.append(category.name + u' ' + category.colorHex);
    // Each category becomes its name and colour, such as "Work #007AFF". Descriptions are left out
    // of the comparison as well.
    return shown;
}

// Wraps a value under its exact type, which setProperty() and the comparison with property() need
// for enums, optionals and lists.
template <typename T>
QVariant variant(const T& value)
{
    return QVariant::fromValue(value);
}

// One example with each part filled in, so that a field lost on the way through the file shows up
// as a difference.
CategoryLearning someCategoryLearning()
{
    CategoryLearning learning;
    learning.examples.insert(
        u"Work"_s,
        {LearnedExample{u"Budget"_s, u"boss@example.com"_s, u"Numbers"_s, someDate, true, {SecondaryLabel::receipts}}});
    return learning;
}

ActionLearning someActionLearning()
{
    ActionLearning learning;
    learning.negativeExamples.append(
        ActionLearningExample{u"FYI"_s, u"team@example.com"_s, u"No action"_s, someDate, false, true});
    return learning;
}

ImportProgress someImportProgress()
{
    // The dates are fixed offsets from someDate, so separate calls give equal values that can be
    // compared before and after a restart.
    return {accountId, someDate.addDays(-90), someDate.addDays(-30), {{someDate.addDays(-30), someDate}}, someDate,
            false};
}

QStringList savedKeys()
{
    // The keys that saveSettings() writes. Keys written by assignment alone, such as
    // sidebarCollapsed, do not belong here; the three Gemini quota keys are written both ways. A
    // preference added to saveSettings() needs its key in this list.
    return {u"categories"_s,           u"categoryLearning"_s,     u"llmProviderType"_s,
            u"ollamaModel"_s,          u"ollamaBaseURL"_s,        u"geminiMonthlyQuota"_s,
            u"geminiCallsThisMonth"_s, u"geminiQuotaResetDate"_s, u"customInstructions"_s,
            u"customLabels"_s,         u"importProgress"_s,       u"textScaleFactor"_s,
            u"actionLearning"_s,       u"waitingReplyBehavior"_s, u"taskDismissLearning"_s,
            u"taskSortOrder"_s,        u"needsInitialSync"_s,     u"autoProgressiveImportEnabled"_s};
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstanceHoldsTheDefaultsAndTouchesNothing();
    void ollamaDefaultFollowsTheEndpoints();
    void everyKeyRoundTrips_data();
    void everyKeyRoundTrips();
    void saveSettingsWritesOnlyItsOwnKeys();
    void unusableValuesFallBack_data();
    void unusableValuesFallBack();
    void everyWaitingReplyBehaviorRoundTrips_data();
    void everyWaitingReplyBehaviorRoundTrips();
    void startUpRewritesOnlyWhatItShould_data();
    void startUpRewritesOnlyWhatItShould();
    void detailedLoggingLogsOnlyTheUsersChanges();
    void undecodableImportProgressIsLoggedUntilSaved();
    void importProgressPerAccount();
    void badImportRecordCostsOnlyItsAccount();
    void unreadableRecordsAreSetAsideOnce_data();
    void unreadableRecordsAreSetAsideOnce();

    void quotaKeeperFollowsEveryChange();
    void quotaChangesOfTheKeeperArePublished();
    void everyGeminiClientSharesOneRateLimiter();
    void providerChoiceAndWarning_data();
    void providerChoiceAndWarning();
    void savingRefreshesTheWarning();
    void keyChangesReachTheProviderAtOnce();

    void textScaleSteps_data();
    void textScaleSteps();
};

void TestPreferences::freshInstanceHoldsTheDefaultsAndTouchesNothing()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // Seen through a const reference, so that the checks below can only read.
    const Preferences& p = rig.prefs;

    const QList<std::pair<QString, QString>> expected{
        {u"Work"_s, u"#007AFF"_s},          {u"Personal"_s, u"#34C759"_s},    {u"Financial"_s, u"#00C7BE"_s},
        {u"Education"_s, u"#5856D6"_s},     {u"Development"_s, u"#FFCC00"_s}, {u"Newsletters"_s, u"#32ADE6"_s},
        {u"Notifications"_s, u"#AF52DE"_s}, {u"Spam"_s, u"#FF3B30"_s},        {u"Urgent"_s, u"#FF9500"_s},
        {u"Tasks"_s, u"#FF2D55"_s},         {u"Other"_s, u"#8E8E93"_s},
    };
    QCOMPARE(p.categories().size(), expected.size());
    // Collects the ids to show that no two default categories share one.
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const EmailCategory& category = p.categories().at(i);
        QCOMPARE(category.name, expected.at(i).first);
        QCOMPARE(category.colorHex, expected.at(i).second);
        QVERIFY(category.description.has_value() && !category.description->isEmpty());
        QVERIFY(!category.id.isNull());
        ids.insert(category.id);
    }
    QCOMPARE(ids.size(), expected.size());
    QCOMPARE(p.categories().last().description, u"Emails that don't fit other categories clearly"_s);

    QCOMPARE(p.llmProviderType(), LLMProviderType::ollama);
    QCOMPARE(p.ollamaModel(), u"llama3.1:8b"_s);
    QCOMPARE(p.ollamaBaseURL(), u"http://localhost:11434"_s);
    QCOMPARE(p.geminiMonthlyQuota(), 10000);
    QCOMPARE(p.geminiCallsThisMonth(), 0);
    // There is no stored date, so the reset date is the time of the manual clock when the instance
    // was made.
    QCOMPARE(p.geminiQuotaResetDate(), start);
    QCOMPARE(p.textScaleFactor(), 1.0);
    QCOMPARE(p.textScalePercentage(), u"100%"_s);
    QCOMPARE(p.waitingReplyBehavior(), WaitingReplyBehavior::askEveryTime);
    QCOMPARE(p.taskDismissLearning(), TaskDismissLearning::askEveryTime);
    QCOMPARE(p.taskSortOrder(), TaskSortOrder::priorityFirst);
    QVERIFY(p.phishingDetectionEnabled() && p.hideNewslettersFromEmailsTab() && p.markEmailAsReadOnView());
    QVERIFY(p.automaticBackupsEnabled() && p.autoProgressiveImportEnabled());
    QVERIFY(!p.detailedLoggingEnabled() && !p.sidebarCollapsed() && !p.showNewsletterTabBadge());
    QVERIFY(!p.needsInitialSync() && !p.newsletterAccountFilter() && !p.lastBackupDate());
    QVERIFY(!p.llmConfigWarning());
    QVERIFY(p.importProgress().isEmpty() && p.customLabels().isEmpty() && p.customInstructions().isEmpty());

    // Building the object and reading defaults must not leave a settings file behind, nor ask the
    // keychain for anything.
    QVERIFY(!QFile::exists(SettingsStore::pathIn(folder.path())));
    QVERIFY(rig.settings.keys().isEmpty());
    QCOMPARE(rig.keychain.totalCallCount(), 0);
}

void TestPreferences::ollamaDefaultFollowsTheEndpoints()
{
    QProcessEnvironment environment;
    environment.insert(u"QUILLMARSH_OLLAMA_URL"_s, u"http://127.0.0.1:8765"_s);
    const QTemporaryDir folder;
    {
        // With nothing stored, the address from the environment replaces the built-in default, and
        // reading the empty settings does not bring the built-in one back.
        Rig rig(folder.path(), Endpoints::fromEnvironment(environment));
        QCOMPARE(rig.prefs.ollamaBaseURL(), u"http://127.0.0.1:8765"_s);
        rig.prefs.readStoredSettings();
        QCOMPARE(rig.prefs.ollamaBaseURL(), u"http://127.0.0.1:8765"_s);
        rig.prefs.setOllamaBaseURL(u"http://192.168.1.20:11434"_s);
        rig.prefs.saveSettings();
    }
    // The environment still names its own address, but a value saved by the user wins over it.
    Rig rig(folder.path(), Endpoints::fromEnvironment(environment));
    rig.prefs.readStoredSettings();
    QCOMPARE(rig.prefs.ollamaBaseURL(), u"http://192.168.1.20:11434"_s);
}

void TestPreferences::everyKeyRoundTrips_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storedAs");
    // Written at once by the assignment rather than by the next save.
    QTest::addColumn<bool>("writesItself");

    // The row takes its name from the property, so a failing row tells which preference is
    // affected.
    const auto row = [](const char* property, const QString& key, const QVariant& value, const QString& storedAs,
                        bool writesItself) {
        QTest::addRow("%s", property) << QByteArray(property) << key << value << storedAs << writesItself;
    };
    const QString data = u"data"_s;
    // The second category has no description, to show that an unset optional comes back unset and
    // not as empty text.
    row("categories", u"categories"_s,
        variant(QList<EmailCategory>{{QUuid::createUuid(), u"Receipts"_s, u"Shop receipts"_s, u"#123456"_s},
                                     {QUuid::createUuid(), u"Clubs"_s, std::nullopt, u"#ABCDEF"_s}}),
        data, false);
    row("categoryLearning", u"categoryLearning"_s, variant(someCategoryLearning()), data, false);
    row("llmProviderType", u"llmProviderType"_s, variant(LLMProviderType::gemini), u"string"_s, false);
    row("ollamaModel", u"ollamaModel"_s, u"mistral:7b"_s, u"string"_s, false);
    row("ollamaBaseURL", u"ollamaBaseURL"_s, u"http://10.0.0.2:11434"_s, u"string"_s, false);
    // The quota rows are written by the assignment although saveSettings() writes these keys too.
    // Their background write is why the test waits before it looks at the file.
    row("geminiMonthlyQuota", u"geminiMonthlyQuota"_s, qint64(250), u"integer"_s, true);
    row("geminiCallsThisMonth", u"geminiCallsThisMonth"_s, qint64(17), u"integer"_s, true);
    row("geminiQuotaResetDate", u"geminiQuotaResetDate"_s, someDate, u"date"_s, true);
    row("customInstructions", u"customInstructions"_s, QStringList{u"Be brief"_s, u"No spam"_s}, data, false);
    row("customLabels", u"customLabels"_s,
        variant(QList<CustomLabel>{CustomLabel::create(u"Gym"_s, CustomLabel::LabelCategory::health,
                                                       colorValue(NamedColor::green), u"figure.run"_s)}),
        data, false);
    // Assigning the whole map waits for the next save. updateImportProgress() is different and
    // needs no saveSettings() call.
    row("importProgress", u"importProgress"_s, variant(QHash<QUuid, ImportProgress>{{accountId, someImportProgress()}}),
        data, false);
    row("textScaleFactor", u"textScaleFactor"_s, 1.25, u"double"_s, false);
    row("actionLearning", u"actionLearning"_s, variant(someActionLearning()), data, false);
    row("waitingReplyBehavior", u"waitingReplyBehavior"_s, variant(WaitingReplyBehavior::badgeOnly), u"string"_s,
        false);
    row("taskDismissLearning", u"taskDismissLearning"_s, variant(TaskDismissLearning::neverLearn), u"string"_s, false);
    row("taskSortOrder", u"taskSortOrder"_s, variant(TaskSortOrder::subjectZA), u"string"_s, false);
    row("needsInitialSync", u"needsInitialSync"_s, true, u"bool"_s, false);
    row("autoProgressiveImportEnabled", u"autoProgressiveImportEnabled"_s, false, u"bool"_s, false);

    // From here on the assignment is the only thing that writes the key: none of the rows below
    // appears in savedKeys().
    row("preferredSenders", u"preferredSenders"_s,
        variant(
            QList<PreferredSender>{{QUuid::createUuid(), u"news@example.com"_s, u"News"_s, u"keep it"_s, someDate},
                                   {QUuid::createUuid(), u"digest@example.com"_s, QString(), std::nullopt, someDate}}),
        data, true);
    row("trustedImageSenders", u"trustedImageSenders"_s,
        variant(QList<TrustedImageSender>{{QUuid::createUuid(), u"shop@example.com"_s, u"Shop"_s, someDate}}), data,
        true);
    row("detailedLoggingEnabled", u"detailedLoggingEnabled"_s, true, u"bool"_s, true);
    row("phishingDetectionEnabled", u"phishingDetectionEnabled"_s, false, u"bool"_s, true);
    row("sidebarCollapsed", u"sidebarCollapsed"_s, true, u"bool"_s, true);
    row("hideNewslettersFromEmailsTab", u"hideNewslettersFromEmailsTab"_s, false, u"bool"_s, true);
    row("showNewsletterTabBadge", u"showNewsletterTabBadge"_s, true, u"bool"_s, true);
    row("markEmailAsReadOnView", u"markEmailAsReadOnView"_s, false, u"bool"_s, true);
    // The optional id is kept as plain text in the settings, while the optional date further down
    // keeps its own kind.
    row("newsletterAccountFilter", u"newsletterAccountFilter"_s, variant(std::optional<QUuid>(accountId)), u"string"_s,
        true);
    row("automaticBackupsEnabled", u"automaticBackupsEnabled"_s, false, u"bool"_s, true);
    row("lastBackupDate", u"lastBackupDate"_s, variant(std::optional<QDateTime>(someDate)), u"date"_s, true);
}

void TestPreferences::everyKeyRoundTrips()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, storedAs);
    QFETCH(bool, writesItself);
    const QTemporaryDir folder;
    {
        Rig first(folder.path());
        // The value has to differ from the default, or the last comparison would hold even if
        // nothing had been stored.
        QVERIFY(first.prefs.property(property) != value);
        // setProperty() returns false for a name that is no declared property, which catches a
        // misspelt row.
        QVERIFY(first.prefs.setProperty(property, value));
        // The quota's keys are written on a worker.
        first.settings.waitForBackgroundWrites();
        // A store opened anew on the file shows what has been written before any save.
        QCOMPARE(SettingsStore(first.settings.filePath()).contains(key), writesItself);
        first.prefs.saveSettings();
        QCOMPARE(stored(first.settings, key).first, storedAs);
    }
    // Starts with defaults again, so the value can only come from the file.
    Rig second(folder.path());
    second.prefs.readStoredSettings();
    QCOMPARE(second.prefs.property(property), value);
}

void TestPreferences::saveSettingsWritesOnlyItsOwnKeys()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // Nothing was changed, yet saving writes the whole group with its defaults. The comparison is
    // exact: an extra key fails as much as one left out.
    rig.prefs.saveSettings();
    QStringList written = SettingsStore(rig.settings.filePath()).keys();
    written.sort();
    QStringList expected = savedKeys();
    expected.sort();
    QCOMPARE(written, expected);

    const auto [kind, bytes] = stored(rig.settings, u"importProgress"_s);
    QCOMPARE(kind, u"data"_s);
    // An empty map and an empty list are written as valid JSON, so the next start can tell them
    // from unreadable bytes.
    QCOMPARE(bytes.toByteArray(), "{}");
    QCOMPARE(stored(rig.settings, u"customInstructions"_s).second.toByteArray(), "[]");
}

void TestPreferences::unusableValuesFallBack_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    // None: the value of an instance that read nothing.
    QTest::addColumn<QVariant>("expected");

    // An invalid variant marks the rows whose expected value is the default. The test then asks an
    // untouched instance for it, so the data need not repeat the defaults.
    const QVariant initial;
    // The property's name serves as the key as well, which holds for every preference in these
    // rows.
    const auto row = [](const char* name, const char* property, const QString& kind, const QVariant& value,
                        const QVariant& expected) {
        QTest::addRow("%s: %s", property, name)
            << QByteArray(property) << QString::fromLatin1(property) << kind << value << expected;
    };
    const char* jsonProperties[] = {"categories",   "categoryLearning", "actionLearning",      "customInstructions",
                                    "customLabels", "preferredSenders", "trustedImageSenders", "importProgress"};
    // Every preference kept as JSON passes through the same five cases, which makes 8 times 5, or
    // 40 rows.
    for (const char* property : jsonProperties) {
        row("absent", property, u"absent"_s, {}, initial);
        row("zero-length", property, u"data"_s, QByteArray(), initial);
        row("wrong kind", property, u"string"_s, u"[]"_s, initial);
        row("not JSON", property, u"data"_s, QByteArray("{\"trailing"), initial);
        // Valid JSON, but neither entry is a record, so nothing in it can be used and the default
        // remains.
        row("wrong shape", property, u"data"_s, QByteArray("[{\"id\":true}, 3]"), initial);
    }
    // An empty list is a choice and not a failure: a user who removed every category must not get
    // the eleven defaults back.
    row("empty list replaces the defaults", "categories", u"data"_s, QByteArray("[]"), variant(QList<EmailCategory>()));
    row("not an id", "importProgress", u"data"_s, QByteArray("{\"account\":{}}"), initial);

    // Raw texts are matched exactly. Different capitals, another way of joining the words or empty
    // text all lead to the default.
    row("unknown raw text", "waitingReplyBehavior", u"string"_s, u"BadgeOnly"_s, initial);
    row("words joined by an underscore", "waitingReplyBehavior", u"string"_s, u"badge_only"_s, initial);
    row("empty text", "waitingReplyBehavior", u"string"_s, QString(), initial);
    row("wrong kind", "waitingReplyBehavior", u"integer"_s, 1, initial);
    row("unknown raw text", "taskDismissLearning", u"string"_s, u"sometimes"_s, initial);
    row("unknown raw text", "taskSortOrder", u"string"_s, u"priority"_s, initial);
    // "Gemini" with a capital is not the stored name of the provider, so the choice goes back to
    // Ollama.
    row("letter case", "llmProviderType", u"string"_s, u"Gemini"_s, variant(LLMProviderType::ollama));
    row("wrong kind", "llmProviderType", u"bool"_s, true, initial);
    // An empty model name or address counts as unset, since neither could be used for a request.
    row("zero-length", "ollamaModel", u"string"_s, QString(), u"llama3.1:8b"_s);
    row("wrong kind", "ollamaModel", u"integer"_s, 8, u"llama3.1:8b"_s);
    row("zero-length", "ollamaBaseURL", u"string"_s, QString(), u"http://localhost:11434"_s);

    row("absent", "geminiMonthlyQuota", u"absent"_s, {}, qint64(10000));
    // Zero stands for no stored quota and gives 10000, while 5 is taken as it is.
    row("zero", "geminiMonthlyQuota", u"integer"_s, 0, qint64(10000));
    row("any other", "geminiMonthlyQuota", u"integer"_s, 5, qint64(5));
    row("wrong kind", "geminiMonthlyQuota", u"string"_s, u"500"_s, qint64(10000));
    row("wrong kind", "geminiCallsThisMonth", u"double"_s, 3.5, qint64(0));
    // The text looks like a date but has the wrong kind, so the reset date is the clock's time,
    // which is start for each rig.
    row("wrong kind", "geminiQuotaResetDate", u"string"_s, u"2025-04-01"_s, start);

    row("absent", "textScaleFactor", u"absent"_s, {}, 1.0);
    // Values outside 0.75 to 2.0 are dropped for 1.0 and not moved to the nearer end: 0.7 becomes
    // 1.0, not 0.75. Both ends themselves are allowed.
    row("below range", "textScaleFactor", u"double"_s, 0.7, 1.0);
    row("above range", "textScaleFactor", u"double"_s, 2.1, 1.0);
    row("lower end", "textScaleFactor", u"double"_s, 0.75, 0.75);
    row("upper end", "textScaleFactor", u"double"_s, 2.0, 2.0);
    // A whole number is the one other kind accepted here: the integer 2 is read as 2.0.
    row("whole number", "textScaleFactor", u"integer"_s, 2, 2.0);
    row("wrong kind", "textScaleFactor", u"string"_s, u"1.5"_s, 1.0);

    // Switches accept only a stored bool. Text such as "true" or the integers 0 and 1 are not
    // converted, so each row's value is chosen to differ from the default it must fall back to.
    row("wrong kind", "detailedLoggingEnabled", u"string"_s, u"true"_s, false);
    row("wrong kind", "phishingDetectionEnabled", u"integer"_s, 0, true);
    row("stored", "phishingDetectionEnabled", u"bool"_s, false, false);
    row("wrong kind", "needsInitialSync", u"integer"_s, 1, false);
    row("wrong kind", "autoProgressiveImportEnabled", u"string"_s, u"false"_s, true);
    row("wrong kind", "automaticBackupsEnabled", u"integer"_s, 0, true);
    row("wrong kind", "hideNewslettersFromEmailsTab", u"string"_s, u"no"_s, true);
    row("wrong kind", "showNewsletterTabBadge", u"integer"_s, 1, false);
    row("wrong kind", "markEmailAsReadOnView", u"integer"_s, 0, true);
    row("wrong kind", "sidebarCollapsed", u"string"_s, u"yes"_s, false);
    row("wrong kind", "lastBackupDate", u"string"_s, u"yesterday"_s, initial);
    // Text that is no id means no filter, while an id in small letters is understood.
    row("not an id", "newsletterAccountFilter", u"string"_s, u"not-a-uuid"_s, initial);
    row("lower case", "newsletterAccountFilter", u"string"_s, accountIdText.toLower(),
        variant(std::optional<QUuid>(accountId)));
}

void TestPreferences::unusableValuesFallBack()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    const QTemporaryDir folder;
    // A separate folder for the untouched instance, since one sharing the first folder would meet
    // the bad value too.
    const QTemporaryDir emptyFolder;
    {
        // The store lives in its own scope and is closed before the rig opens the same file.
        SettingsStore settings(SettingsStore::pathIn(folder.path()));
        store(settings, key, kind, value);
    }
    Rig rig(folder.path());
    rig.prefs.readStoredSettings();
    if (!expected.isValid())
        expected = Rig(emptyFolder.path()).prefs.property(property);
    // Both sides go through comparable(), because the default categories get new ids in each of
    // the two instances.
    QCOMPARE(comparable(rig.prefs.property(property)), comparable(expected));
}

void TestPreferences::everyWaitingReplyBehaviorRoundTrips_data()
{
    QTest::addColumn<WaitingReplyBehavior>("behavior");
    // Goes over every case of the enum, so a case added later is tested without a new row.
    for (const WaitingReplyBehavior behavior : allCases<WaitingReplyBehavior>())
        QTest::addRow("%s", qPrintable(enumToString(behavior))) << behavior;
}

void TestPreferences::everyWaitingReplyBehaviorRoundTrips()
{
    QFETCH(WaitingReplyBehavior, behavior);
    const QTemporaryDir folder;
    {
        Rig first(folder.path());
        first.prefs.setWaitingReplyBehavior(behavior);
        first.prefs.saveSettings();
    }
    Rig second(folder.path());
    // Another case beforehand, so that the stored one must replace it.
    const bool badgeOnly = behavior == WaitingReplyBehavior::badgeOnly;
    // The value set here is never saved. Without it the row for the default behaviour would pass
    // even if reading did nothing.
    second.prefs.setWaitingReplyBehavior(badgeOnly ? WaitingReplyBehavior::askEveryTime
                                                   : WaitingReplyBehavior::badgeOnly);
    second.prefs.readStoredSettings();
    QCOMPARE(second.prefs.waitingReplyBehavior(), behavior);
}

void TestPreferences::startUpRewritesOnlyWhatItShould_data()
{
    // The first three columns describe the file before start-up, the last two what it must hold
    // for the same key afterwards.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("kindAfter");
    QTest::addColumn<QVariant>("valueAfter");

    const QString absent = u"absent"_s;
    const QString boolean = u"bool"_s;
    const auto row = [](const char* name, const QString& key, const QString& kind, const QVariant& value,
                        const QString& kindAfter, const QVariant& valueAfter) {
        QTest::addRow("%s: %s", qPrintable(key), name) << key << kind << value << kindAfter << valueAfter;
    };
    // These two switches are not written when they are absent, in contrast to the five below.
    row("absent stays absent", u"phishingDetectionEnabled"_s, absent, {}, absent, {});
    row("absent stays absent", u"sidebarCollapsed"_s, absent, {}, absent, {});
    row("true is kept", u"sidebarCollapsed"_s, boolean, true, boolean, true);
    // Start-up writes these defaults out: the key is in the file afterwards although nobody has
    // changed the setting.
    row("absent is written", u"detailedLoggingEnabled"_s, absent, {}, boolean, false);
    row("absent is written", u"hideNewslettersFromEmailsTab"_s, absent, {}, boolean, true);
    row("absent is written", u"showNewsletterTabBadge"_s, absent, {}, boolean, false);
    row("absent is written", u"markEmailAsReadOnView"_s, absent, {}, boolean, true);
    row("absent is written", u"automaticBackupsEnabled"_s, absent, {}, boolean, true);
    // The unusable text is overwritten with the default, true, and does not stay in the file
    // beside the value in use.
    row("wrong kind is replaced", u"automaticBackupsEnabled"_s, u"string"_s, u"off"_s, boolean, true);
    // A backup date has no default that could be written, so an unusable one is removed.
    row("not a date is removed", u"lastBackupDate"_s, u"string"_s, u"yesterday"_s, absent, {});
    row("a date is kept", u"lastBackupDate"_s, u"date"_s, someDate, u"date"_s, someDate);
    // The filter is unset in memory, but its unusable text stays in the file. Only text that reads
    // as an id is rewritten, in capitals and without braces.
    row("not an id is kept", u"newsletterAccountFilter"_s, u"string"_s, u"not-a-uuid"_s, u"string"_s, u"not-a-uuid"_s);
    row("an id is made canonical", u"newsletterAccountFilter"_s, u"string"_s, accountIdText.toLower(), u"string"_s,
        accountIdText);
    row("absent stays absent", u"preferredSenders"_s, absent, {}, absent, {});
    // The key itself is gone afterwards, because the bytes have moved to a key of their own;
    // unreadableRecordsAreSetAsideOnce() follows them there.
    row("undecodable is set aside", u"trustedImageSenders"_s, u"data"_s, QByteArray("[1]"), absent, {});
    // In memory the scale becomes 1.0, while the file keeps 2.1 until something is saved.
    row("out of range is kept", u"textScaleFactor"_s, u"double"_s, 2.1, u"double"_s, 2.1);
    row("absent stays absent", u"geminiMonthlyQuota"_s, absent, {}, absent, {});
}

void TestPreferences::startUpRewritesOnlyWhatItShould()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, kindAfter);
    QFETCH(QVariant, valueAfter);
    const QTemporaryDir folder;
    {
        SettingsStore settings(SettingsStore::pathIn(folder.path()));
        store(settings, key, kind, value);
    }
    Rig rig(folder.path());
    // No save follows, so whatever differs in the file was done by the reading itself.
    rig.prefs.readStoredSettings();
    // Looks at the file through a new store, which separates what was written from what the rig
    // has in use.
    const auto [storedKind, storedValue] = stored(SettingsStore(rig.settings.filePath()), key);
    QCOMPARE(storedKind, kindAfter);
    QCOMPARE(storedValue, valueAfter);
}

void TestPreferences::detailedLoggingLogsOnlyTheUsersChanges()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // Stored as true against a default of false, so that reading really changes the value. That
    // change must not be logged as if the user had made it.
    rig.settings.setBool(u"detailedLoggingEnabled"_s, true);
    const test::LogCapture log;
    rig.prefs.readStoredSettings();
    QVERIFY(rig.prefs.detailedLoggingEnabled());
    QVERIFY(log.messagesStartingWith(u"Detailed logging"_s).isEmpty());
    QVERIFY(log.contains(u"general"_s, u"Settings loaded successfully"_s, LogLevel::info));

    rig.prefs.setDetailedLoggingEnabled(false);
    QVERIFY(log.contains(u"general"_s, u"Detailed logging preference set to disabled"_s, LogLevel::info));
    // The switch writes itself, so the settings hold the new value without a save.
    QCOMPARE(rig.settings.boolValue(u"detailedLoggingEnabled"_s), false);
    rig.prefs.setDetailedLoggingEnabled(true);
    QVERIFY(log.contains(u"general"_s, u"Detailed logging preference set to enabled"_s, LogLevel::info));
}

void TestPreferences::undecodableImportProgressIsLoggedUntilSaved()
{
    const QString prefix = u"Failed to decode import progress: "_s;
    const QTemporaryDir folder;
    // Cut off in the middle, so the bytes are not JSON at all.
    SettingsStore(SettingsStore::pathIn(folder.path())).setData(u"importProgress"_s, "{\"x\":");
    // Reading alone does not repair the value, so the second start meets the same bytes and logs
    // the same line again.
    for (int launch = 0; launch < 2; ++launch) {
        const test::LogCapture log;
        Rig rig(folder.path());
        rig.prefs.readStoredSettings();
        const QStringList lines = log.messagesStartingWith(prefix, u"general"_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(u". Progress data will be reset."_s));
        QVERIFY(rig.prefs.importProgress().isEmpty());
        // The unreadable bytes are still in place and could be recovered up to the next save.
        QCOMPARE(rig.settings.data(u"importProgress"_s).value_or(QByteArray()), QByteArray("{\"x\":"));
    }
    {
        Rig rig(folder.path());
        rig.prefs.readStoredSettings();
        // Saving replaces the bytes with the empty map that is in use after the failed read.
        rig.prefs.saveSettings();
    }
    const test::LogCapture log;
    Rig rig(folder.path());
    // Zero-length data counts as nothing stored and not as a failure, so no line may appear.
    rig.settings.setData(u"importProgress"_s, QByteArray());
    rig.prefs.readStoredSettings();
    QVERIFY(log.messagesStartingWith(prefix).isEmpty());
}

void TestPreferences::importProgressPerAccount()
{
    const QTemporaryDir folder;
    {
        Rig rig(folder.path());
        // An account without a record gets one made up on the spot. It is only returned: the
        // checks below show that neither the map nor the settings have taken it in.
        const ImportProgress fresh = rig.prefs.getImportProgress(accountId);
        QCOMPARE(fresh.accountId, accountId);
        QCOMPARE(fresh.oldestImportedDate, start);
        // The seven days are counted in local time, which can matter by an hour. In New York the
        // clocks went forward on 9 March 2025, so start is 08:00 there, and 08:00 seven days
        // earlier is 13:00 UTC and not 12:00.
        QCOMPARE(fresh.importFromDate, start.toLocalTime().addDays(-7));
        QVERIFY(fresh.importedRanges.isEmpty() && !fresh.lastRefreshed && fresh.smartImportEnabled);
        QVERIFY(rig.prefs.importProgress().isEmpty());
        QVERIFY(rig.settings.keys().isEmpty());

        const QSignalSpy changed(&rig.prefs, &Preferences::importProgressChanged);
        rig.prefs.updateImportProgress(someImportProgress());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.prefs.getImportProgress(accountId), someImportProgress());
    }
    Rig rig(folder.path());
    rig.prefs.readStoredSettings();
    // No saveSettings() came in between, so the update itself has written the record.
    QCOMPARE(rig.prefs.getImportProgress(accountId), someImportProgress());
    const QJsonObject stored = QJsonDocument::fromJson(*rig.settings.data(u"importProgress"_s)).object();
    // The accounts are keyed by their id in capitals without braces, the form that accountIdText
    // has.
    QCOMPARE(stored.keys(), QStringList{accountIdText});
    // Returns how many records were dropped, here the one of this account.
    QCOMPARE(rig.prefs.clearImportProgress(), 1);
    QVERIFY(rig.prefs.importProgress().isEmpty());
}

void TestPreferences::badImportRecordCostsOnlyItsAccount()
{
    const QTemporaryDir folder;
    QJsonObject broken = someImportProgress().toJson();
    // A record without this field cannot be decoded, although its other fields are in order.
    broken.remove(u"smartImportEnabled"_s);
    // One good record, one broken under a valid id and one good under a key that is no id. Only
    // the first can be used.
    const QJsonObject byAccount{{accountIdText, someImportProgress().toJson()},
                                {u"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s, broken},
                                {u"not an id"_s, someImportProgress().toJson()}};
    SettingsStore(SettingsStore::pathIn(folder.path()))
        .setData(u"importProgress"_s, QJsonDocument(byAccount).toJson(QJsonDocument::Compact));

    const test::LogCapture log;
    Rig rig(folder.path());
    rig.prefs.readStoredSettings();
    QCOMPARE(rig.prefs.importProgress(), (QHash<QUuid, ImportProgress>{{accountId, someImportProgress()}}));
    const QStringList lines = log.messagesStartingWith(u"Failed to decode import progress: "_s, u"general"_s);
    // One line for each record that was left out: the broken one and the one without an id. A
    // single line for the whole value would mean that the good record was lost too.
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines)
        QVERIFY(line.endsWith(u". Progress data will be reset."_s));
}

void TestPreferences::unreadableRecordsAreSetAsideOnce_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QByteArray>("bytes");
    // What the records that can be read make; none for nothing readable.
    QTest::addColumn<QVariant>("readable");

    // The JSON becomes bytes through StoredJson, and the test later compares the copy set aside
    // with exactly these bytes.
    const auto row = [](const char* name, const char* property, const QJsonValue& stored, const QVariant& readable) {
        QTest::addRow("%s: %s", property, name) << QByteArray(property) << StoredJson::bytes(stored) << readable;
    };
    const QJsonValue notARecord = 3;
    const EmailCategory receipts{QUuid::createUuid(), u"Receipts"_s, u"Shop receipts"_s, u"#123456"_s};
    // The second object has a number for its name and lacks the rest, so the list shrinks to the
    // one good category and does not fall back to the defaults.
    row("one bad record", "categories", QJsonArray{receipts.toJson(), QJsonObject{{u"name"_s, 7}}},
        variant(QList<EmailCategory>{receipts}));
    // When no entry can be read, the defaults return, unlike the stored empty list, which stays
    // empty.
    row("nothing readable", "categories", QJsonArray{notARecord}, {});

    // The readable example is of an older version (its text in clear); the
    // other is sealed beyond repair.
    const QJsonObject unsealable{{u"from"_s, u"x@example.com"_s}, {u"sealed"_s, u"////"_s}};
    const QJsonObject learned = someCategoryLearning().examples.value(u"Work"_s).first().toJson();
    // Two kinds of damage at once: one bad example beside a good one in "Work", and a 5 where
    // "Home" should have a list. What remains is the one good example.
    row("one bad example", "categoryLearning",
        QJsonObject{{u"examples"_s, QJsonObject{{u"Work"_s, QJsonArray{learned, unsealable}}, {u"Home"_s, 5}}}},
        variant(someCategoryLearning()));
    const QJsonObject action = someActionLearning().negativeExamples.first().toJson();
    // The two lists are read independently: the bad example leaves the positive list empty and
    // does not touch the negative one.
    row("one bad example", "actionLearning",
        QJsonObject{{u"positiveExamples"_s, QJsonArray{unsealable}}, {u"negativeExamples"_s, QJsonArray{action}}},
        variant(someActionLearning()));
    // The object has neither of the two expected lists, so it is unreadable as a whole, even
    // though the example inside it would be fine.
    row("no lists", "actionLearning", QJsonObject{{u"positive"_s, QJsonArray{action}}}, {});

    const CustomLabel gym = CustomLabel::create(u"Gym"_s, CustomLabel::LabelCategory::health,
                                                colorValue(NamedColor::green), u"figure.run"_s);
    // Here the bad entry comes first, which shows that reading goes on after a failure.
    row("one bad record", "customLabels", QJsonArray{notARecord, gym.toJson()}, variant(QList<CustomLabel>{gym}));
    const PreferredSender news{QUuid::createUuid(), u"news@example.com"_s, u"News"_s, std::nullopt, someDate};
    row("one bad record", "preferredSenders", QJsonArray{news.toJson(), QJsonObject{{u"senderAddress"_s, 1}}},
        variant(QList<PreferredSender>{news}));
    const TrustedImageSender shop{QUuid::createUuid(), u"shop@example.com"_s, u"Shop"_s, someDate};
    row("one bad record", "trustedImageSenders", QJsonArray{shop.toJson(), notARecord},
        variant(QList<TrustedImageSender>{shop}));
    // A single record outside a list is not accepted as a list of one.
    row("nothing readable", "trustedImageSenders", QJsonObject{{u"senderAddress"_s, u"a@b.c"_s}}, {});
    row("one bad entry", "customInstructions", QJsonArray{u"Be brief"_s, notARecord}, QStringList{u"Be brief"_s});
}

void TestPreferences::unreadableRecordsAreSetAsideOnce()
{
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, readable);
    const QString key = QString::fromLatin1(property);
    const QTemporaryDir folder;
    const QTemporaryDir emptyFolder;
    // No expected value means the defaults, taken from an instance with an empty folder.
    if (!readable.isValid())
        readable = Rig(emptyFolder.path()).prefs.property(property);
    SettingsStore(SettingsStore::pathIn(folder.path())).setData(key, bytes);
    // Finds the copies by prefix alone, since what follows "unreadable-" is left open. The closing
    // part of the prefix keeps the live key itself out of the result.
    const auto asideKeys = [&key](const SettingsStore& settings) {
        QStringList keys = settings.keys();
        keys.removeIf([&key](const QString& k) { return !k.startsWith(key + u".unreadable-"_s); });
        return keys;
    };

    // Three launches, a minute apart, each saving what it read.
    for (int launch = 0; launch < 3; ++launch) {
        Rig rig(folder.path());
        // Each rig starts its clock at the same time, so the launches read at 12:00, 12:01 and
        // 12:02. A second copy named after the time would get a key of its own and be counted
        // below.
        rig.clock.advance(60 * launch);
        rig.prefs.readStoredSettings();
        QCOMPARE(comparable(rig.prefs.property(property)), comparable(readable));
        const QStringList aside = asideKeys(rig.settings);
        // Still one copy on the second and third launch: what was set aside must not be found
        // unreadable again.
        QCOMPARE(aside.size(), 1);
        QByteArray kept = rig.settings.data(aside.first()).value_or(QByteArray());
        // Learning examples may hold message text: they are kept sealed (in
        // the test form of sealing here) as base64 text.
        if (key.endsWith(u"Learning"_s))
            kept = QByteArray::fromBase64(rig.encryption.decryptEmailBody(kept).toLatin1());
        // The whole stored value is kept byte for byte, with its readable records as well as the
        // bad ones.
        QCOMPARE(kept, bytes);
        rig.prefs.saveSettings();
    }
}

void TestPreferences::quotaKeeperFollowsEveryChange()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    rig.prefs.readStoredSettings();
    // Puts the reset date in the future, so that no new month begins during the first checks and
    // the counts add up.
    rig.prefs.setGeminiQuotaResetDate(start.addDays(20));
    // A successful call is more than a question: it reserves one request, and the count in the
    // preferences follows each time.
    for (int call = 0; call < 5; ++call)
        QVERIFY(rig.quota.canMakeGeminiCall());
    QCOMPARE(rig.prefs.geminiCallsThisMonth(), 5);

    // The usage counter reset of the settings screen: the keeper counts on from 0.
    rig.prefs.setGeminiCallsThisMonth(0);
    QVERIFY(rig.quota.canMakeGeminiCall());
    QCOMPARE(rig.prefs.geminiCallsThisMonth(), 1);
    // The count is written on a worker, so the file may be looked at only after this.
    rig.settings.waitForBackgroundWrites();
    QCOMPARE(SettingsStore(rig.settings.filePath()).integer(u"geminiCallsThisMonth"_s), 1);

    // A lower limit refuses at once.
    rig.prefs.setGeminiMonthlyQuota(2);
    // One call is already counted, so a limit of 2 leaves room for exactly one more. The refused
    // call after it must not raise the count.
    QVERIFY(rig.quota.canMakeGeminiCall());
    QVERIFY(!rig.quota.canMakeGeminiCall());
    QCOMPARE(rig.prefs.geminiCallsThisMonth(), 2);

    // A reset date that has come starts a new month at the next reservation.
    rig.prefs.setGeminiQuotaResetDate(start.addDays(-1));
    // The month starts over before the limit is checked: with 2 of 2 used the call would be
    // refused otherwise. The count goes to 0 and this reservation makes it 1.
    QVERIFY(rig.quota.canMakeGeminiCall());
    QCOMPARE(rig.prefs.geminiCallsThisMonth(), 1);
    // The date must have moved past the present, or the next reservation would start yet another
    // month.
    QVERIFY(rig.prefs.geminiQuotaResetDate() > start);
}

void TestPreferences::quotaChangesOfTheKeeperArePublished()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // The spies exist before the settings are read, so that the signals from reading are counted
    // too.
    const QSignalSpy calls(&rig.prefs, &Preferences::geminiCallsThisMonthChanged);
    const QSignalSpy limit(&rig.prefs, &Preferences::geminiMonthlyQuotaChanged);
    const QSignalSpy resetDate(&rig.prefs, &Preferences::geminiQuotaResetDateChanged);

    // Written straight into the settings, past both the preferences and the quota keeper, as
    // values left by an earlier run would be.
    rig.settings.setInteger(u"geminiMonthlyQuota"_s, 40);
    rig.settings.setInteger(u"geminiCallsThisMonth"_s, 7);
    rig.settings.setDate(u"geminiQuotaResetDate"_s, start.addDays(3));
    rig.prefs.readStoredSettings();
    QCOMPARE(rig.prefs.geminiMonthlyQuota(), 40);
    QCOMPARE(rig.prefs.geminiCallsThisMonth(), 7);
    QCOMPARE(rig.prefs.geminiQuotaResetDate(), start.addDays(3));
    // Reading changes each of the three values once and announces each once.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(limit.size(), 1);
    QCOMPARE(resetDate.size(), 1);

    QVERIFY(rig.quota.canMakeGeminiCall());
    rig.quota.releaseGeminiQuota();
    // One signal from reading, one from the reservation and one from its release make 3. The limit
    // and the date are not announced again, because they have not changed.
    QCOMPARE(calls.size(), 3);
    QCOMPARE(limit.size(), 1);
    QCOMPARE(resetDate.size(), 1);
}

void TestPreferences::everyGeminiClientSharesOneRateLimiter()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    rig.prefs.setLlmProviderType(LLMProviderType::gemini);
    // Put straight into the cache, so this test needs neither a password nor the keychain.
    rig.prefs.setCachedGeminiAPIKey(u"AIza-key"_s);

    const auto first = std::dynamic_pointer_cast<GeminiLLMProvider>(rig.prefs.currentLLMProvider());
    const auto second = std::dynamic_pointer_cast<GeminiLLMProvider>(rig.prefs.currentLLMProvider());
    const auto third = std::dynamic_pointer_cast<GeminiLLMProvider>(rig.prefs.getCurrentLLMProvider());
    QVERIFY(first && second && third);
    // Each call builds a new provider, so a limit kept inside the provider would start from
    // nothing with every call.
    QVERIFY(first != second);
    // Compared by address: equal counts would not prove that it is the same object.
    const GeminiRateLimiter* shared = rig.prefs.geminiRateLimiter().get();
    QCOMPARE(&first->geminiService().rateLimiter(), shared);
    QCOMPARE(&second->geminiService().rateLimiter(), shared);
    QCOMPARE(&third->geminiService().rateLimiter(), shared);

    // Fills the allowance of one minute through the shared limiter, after which it has to refuse.
    for (int request = 0; request < GeminiRateLimiter::maxRequestsPerMinute; ++request)
        rig.prefs.geminiRateLimiter()->recordRequest();
    QVERIFY(!rig.prefs.geminiRateLimiter()->canMakeRequest());
}

void TestPreferences::providerChoiceAndWarning_data()
{
    QTest::addColumn<int>("choice");
    // How the key reaches the preferences: "none", "stored" (read from the
    // keyring after unlock), "locked" (stored, but the keyring read fails),
    // "empty" (the settings screen saved an empty key).
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("warning");

    const int ollama = int(LLMProviderType::ollama);
    const int gemini = int(LLMProviderType::gemini);
    // The warning names both the provider in use and the reason. An unreadable key and an empty
    // one give the same text as no key at all.
    const QString fallback = u"Using Ollama because Cloud (Gemini) is unavailable: "_s + missingKey;
    QTest::addRow("ollama, no key") << ollama << u"none"_s << u"Ollama (mistral:7b)"_s << QString();
    QTest::addRow("ollama, stored key") << ollama << u"stored"_s << u"Ollama (mistral:7b)"_s << QString();
    QTest::addRow("gemini, stored key") << gemini << u"stored"_s << u"Gemini (2.5 Flash)"_s << QString();
    QTest::addRow("gemini, no key") << gemini << u"none"_s << u"Ollama (mistral:7b)"_s << fallback;
    QTest::addRow("gemini, unreadable key") << gemini << u"locked"_s << u"Ollama (mistral:7b)"_s << fallback;
    QTest::addRow("gemini, empty key") << gemini << u"empty"_s << u"Ollama (mistral:7b)"_s << fallback;
}

void TestPreferences::providerChoiceAndWarning()
{
    QFETCH(int, choice);
    QFETCH(QString, key);
    QFETCH(QString, provider);
    QFETCH(QString, warning);
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // The password comes first, because the saved key is read with its help, and lock() can then
    // make that reading fail.
    test::waitForTask(rig.passwords.setupApplicationPassword());
    // Saved for "empty" as well: in that row a good key is loaded first and must then give way to
    // the empty one.
    if (key != u"none")
        test::waitForTask(rig.keys.saveGeminiAPIKey(u"AIza-key"_s));
    // Locked before the key is loaded, so the preferences never get to see it.
    if (key == u"locked")
        rig.passwords.lock();
    test::waitForTask(rig.prefs.loadGeminiAPIKey());
    if (key == u"empty")
        rig.prefs.setCachedGeminiAPIKey(QString());
    rig.prefs.setLlmProviderType(LLMProviderType(choice));
    rig.prefs.setOllamaModel(u"mistral:7b"_s);
    const std::optional<QString> expectedWarning = warning.isEmpty() ? std::nullopt : std::optional(warning);

    // Taken after loading: checking the configuration and choosing a provider have to work from
    // the cached key, without going to the keychain again.
    const int keychainCalls = rig.keychain.totalCallCount();
    const test::LogCapture log;
    // A false warning put in place on purpose. It must be cleared in the good rows and replaced in
    // the others, so a check that leaves it alone is noticed.
    rig.prefs.setLlmConfigWarning(u"stale"_s);
    rig.prefs.validateLLMConfiguration();
    QCOMPARE(rig.prefs.llmConfigWarning(), expectedWarning);
    // Set once more, since currentLLMProvider() has to refresh the warning by itself and not rely
    // on the validation before it.
    rig.prefs.setLlmConfigWarning(u"stale"_s);
    QCOMPARE(rig.prefs.currentLLMProvider()->name(), provider);
    QCOMPARE(rig.prefs.llmConfigWarning(), expectedWarning);
    QCOMPARE(rig.keychain.totalCallCount(), keychainCalls);
    // Where the choice works, both ways of asking give the same provider, and nothing remains to
    // be checked.
    if (warning.isEmpty()) {
        QCOMPARE(rig.prefs.getCurrentLLMProvider()->name(), provider);
        return;
    }
    QVERIFY(log.contains(u"llm"_s, u"LLM configuration issue: "_s + missingKey, LogLevel::error));
    const QString fallbackLine =
        u"Failed to get current LLM provider: "_s + missingKey + u". Falling back to Ollama."_s;
    QVERIFY(log.contains(u"llm"_s, fallbackLine, LogLevel::error));
    // The two methods differ on failure: currentLLMProvider() logs and falls back to Ollama, while
    // getCurrentLLMProvider() throws and leaves the decision to its caller.
    try {
        (void)rig.prefs.getCurrentLLMProvider();
        QFAIL("the choice should fail");
    } catch (const Error& error) {
        QCOMPARE(error.domain(), u"LLMProviderFactory"_s);
        QCOMPARE(error.code(), -1);
    }
    // The throwing call leaves the warning from before as it was.
    QCOMPARE(rig.prefs.llmConfigWarning(), expectedWarning);
}

void TestPreferences::savingRefreshesTheWarning()
{
    const QTemporaryDir folder;
    Rig rig(folder.path());
    // Gemini without a key cannot be used, which is what the save has to notice.
    rig.prefs.setLlmProviderType(LLMProviderType::gemini);
    rig.prefs.saveSettings();
    QVERIFY(rig.prefs.llmConfigWarning().has_value());
    rig.prefs.setLlmProviderType(LLMProviderType::ollama);
    // Changing the provider alone does not touch the warning. The old one stands until the save
    // checks the configuration again.
    QVERIFY(rig.prefs.llmConfigWarning().has_value());
    rig.prefs.saveSettings();
    QVERIFY(!rig.prefs.llmConfigWarning());
}

// The settings screen saves or deletes the key long after start-up read it:
// the next provider call and the warning follow without a restart.
void TestPreferences::keyChangesReachTheProviderAtOnce()
{
    test::FakeGeminiServer gemini;
    Endpoints endpoints;
    // Sends the provider's requests to the local fake, which records them.
    endpoints.gemini = gemini.endpoint();
    const QTemporaryDir folder;
    Rig rig(folder.path(), endpoints);
    test::waitForTask(rig.passwords.setupApplicationPassword());
    test::waitForTask(rig.keys.saveGeminiAPIKey(u"AIza-old"_s));
    rig.prefs.setLlmProviderType(LLMProviderType::gemini);
    // Loads the old key into the preferences, as start-up does, so that there is a cached value
    // that could go stale.
    test::waitForTask(rig.prefs.loadGeminiAPIKey());
    rig.prefs.validateLLMConfiguration();
    QVERIFY(!rig.prefs.llmConfigWarning());

    // Saved through the keychain service and not through the preferences. No loading follows, so
    // the new key has to arrive on its own.
    test::waitForTask(rig.keys.saveGeminiAPIKey(u"AIza-new"_s));

    QVERIFY(test::waitForTask(rig.prefs.currentLLMProvider()->checkStatus(CancelToken())));
    // The status check is a request for counting tokens, and its query shows which key was sent.
    const QList<test::RecordedRequest> checks = gemini.countTokensRequests();
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.constFirst().query.queryItemValue(u"key"_s), u"AIza-new"_s);

    test::waitForTask(rig.keys.deleteGeminiAPIKey());

    // No validation is called after the deletion, so the warning has been refreshed by the key
    // change itself.
    QCOMPARE(rig.prefs.llmConfigWarning(), u"Using Ollama because Cloud (Gemini) is unavailable: "_s + missingKey);
    QCOMPARE(rig.prefs.currentLLMProvider()->providerType(), LLMProviderType::ollama);
}

void TestPreferences::textScaleSteps_data()
{
    QTest::addColumn<double>("from");
    // "+" increase, "-" decrease, "0" reset.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("logged");

    QTest::addRow("one step up") << 1.0 << u"+"_s << QStringList{u"110%"_s}
                                 << QStringList{u"Text scale increased to 110%"_s};
    // A step is 0.1. In floating point the ninth gives a little more than 1.9, and the tenth would
    // pass 2.0 by a tiny amount, so it is cut back to 2.0.
    QTest::addRow("ten steps up, the last clamped")
        << 1.0 << u"++++++++++"_s << QStringList{u"110%"_s, u"120%"_s, u"130%"_s, u"140%"_s, u"150%"_s,
                                                 u"160%"_s, u"170%"_s, u"180%"_s, u"190%"_s, u"200%"_s}
        << QStringList{u"Text scale increased to 110%"_s, u"Text scale increased to 120%"_s,
                       u"Text scale increased to 130%"_s, u"Text scale increased to 140%"_s,
                       u"Text scale increased to 150%"_s, u"Text scale increased to 160%"_s,
                       u"Text scale increased to 170%"_s, u"Text scale increased to 180%"_s,
                       u"Text scale increased to 190%"_s, u"Text scale increased to 200%"_s};
    // The steps give 0.9 and 0.8. The third would be 0.7, below the range, and stops at 0.75.
    QTest::addRow("three steps down, the last clamped")
        << 1.0 << u"---"_s << QStringList{u"90%"_s, u"80%"_s, u"75%"_s}
        << QStringList{u"Text scale decreased to 90%"_s, u"Text scale decreased to 80%"_s,
                       u"Text scale decreased to 75%"_s};
    // Steps are added to the current value and not taken from a fixed scale: 0.75 leads to 0.85,
    // 0.95 and 1.05 and skips 1.0, which only a reset then reaches.
    QTest::addRow("up from the bottom never meets 1.0")
        << 0.75 << u"+++"_s << QStringList{u"85%"_s, u"95%"_s, u"105%"_s}
        << QStringList{u"Text scale increased to 85%"_s, u"Text scale increased to 95%"_s,
                       u"Text scale increased to 105%"_s};
    // 1.9 less 0.1 is 1.7999999999999998 in floating point. The percentage is cut and not rounded,
    // so it reads 179. A reset assigns 1.0 and removes the drift.
    QTest::addRow("down from the top drifts, reset is exact")
        << 2.0 << u"--0"_s << QStringList{u"190%"_s, u"179%"_s, u"100%"_s}
        << QStringList{u"Text scale decreased to 190%"_s, u"Text scale decreased to 179%"_s,
                       u"Text scale reset to 100%"_s};
    // A full step would give 0.7, so only half of it is taken.
    QTest::addRow("from 0.8 down lands on 0.75")
        << 0.8 << u"-"_s << QStringList{u"75%"_s} << QStringList{u"Text scale decreased to 75%"_s};
    // In this row and the two below the value would stay the same, so nothing may be logged,
    // announced or stored.
    QTest::addRow("up at the top does nothing") << 2.0 << u"+"_s << QStringList{u"200%"_s} << QStringList();
    QTest::addRow("down at the bottom does nothing") << 0.75 << u"-"_s << QStringList{u"75%"_s} << QStringList();
    QTest::addRow("reset at 1.0 does nothing") << 1.0 << u"0"_s << QStringList{u"100%"_s} << QStringList();
}

void TestPreferences::textScaleSteps()
{
    QFETCH(double, from);
    QFETCH(QString, steps);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, logged);
    const QTemporaryDir folder;
    Rig rig(folder.path());
    rig.prefs.setTextScaleFactor(from);
    // The setter alone writes nothing, so a key found at the end was written by a step.
    QVERIFY(rig.settings.keys().isEmpty());
    // The spy and the log start only after the initial value has been set, so that they see
    // nothing but the steps.
    const QSignalSpy changed(&rig.prefs, &Preferences::textScaleFactorChanged);
    const test::LogCapture log;

    QStringList percentages;
    for (const QChar step : steps) {
        if (step == u'+')
            rig.prefs.increaseTextScale();
        else if (step == u'-')
            rig.prefs.decreaseTextScale();
        else
            rig.prefs.resetTextScale();
        percentages.append(rig.prefs.textScalePercentage());
    }
    QCOMPARE(percentages, shown);
    QCOMPARE(log.messagesStartingWith(u"Text scale "_s, u"ui"_s), logged);
    // Signal and log line go together: one of each for a step that changes the scale, and neither
    // for one that does not.
    QCOMPARE(changed.size(), logged.size());
    // The steps write the scale at once, without saveSettings(), so the file is read through a
    // store of its own.
    const std::optional<double> storedScale = SettingsStore(rig.settings.filePath()).real(u"textScaleFactor"_s);
    if (logged.isEmpty())
        QVERIFY(!storedScale);
    else
        QCOMPARE(storedScale.value_or(0.0), rig.prefs.textScaleFactor());
}

QM_TEST_MAIN(TestPreferences)

} // namespace tst_preferences
#include "tst_preferences.moc"
