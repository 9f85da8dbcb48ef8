#include "JsonEdit.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "backup/BackupRig.h"

#include "core/JsonCoding.h"
#include "services/data/ExportData.h"
#include "state/AppState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/settings/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_restoredsettings {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QUuid categoryId = QUuid::fromString(u"CCCCCCCC-0000-4000-8000-000000000003"_s);
const QUuid labelId = QUuid::fromString(u"DDDDDDDD-0000-4000-8000-000000000004"_s);
const QUuid senderId = QUuid::fromString(u"EEEEEEEE-0000-4000-8000-000000000005"_s);

// Every setting the settings document holds, none at its default; the
// account is the rig's own. The fetch window is the user's own range when
// `byHand`, else one a sync set.
QJsonObject settingsDocument(const EmailAccount& account, bool byHand)
{
    const QJsonObject example{{u"subject"_s, u"Invoice"_s},          {u"from"_s, u"billing@shop.example"_s},
                              {u"bodySnippet"_s, u"Your invoice"_s}, {u"timestamp"_s, u"2025-06-01T08:00:00Z"_s},
                              {u"isManualCorrection"_s, true},       {u"secondaryLabels"_s, QJsonArray{u"Invoices"_s}}};
    QJsonObject fetch{{u"maxEmailsToFetch"_s, 250},
                      {u"startDate"_s, u"2025-06-10T09:30:00Z"_s},
                      {u"endDate"_s, u"2025-06-15T12:00:00Z"_s}};
    if (byHand)
        fetch.insert(u"windowSetByHand"_s, true);
    return {
        {u"version"_s, u"1.3"_s},
        {u"exportDate"_s, u"2025-06-15T12:00:00Z"_s},
        {u"categories"_s,
         QJsonArray{QJsonObject{
             {u"id"_s, json::uuidText(categoryId)}, {u"name"_s, u"Travel"_s}, {u"colorHex"_s, u"#00FF00"_s}}}},
        {u"categoryLearning"_s, QJsonObject{{u"examples"_s, QJsonObject{{u"Travel"_s, QJsonArray{example}}}}}},
        {u"accounts"_s, QJsonArray{QJsonObject{{u"id"_s, json::uuidText(account.id)},
                                               {u"email"_s, account.email},
                                               {u"provider"_s, enumToString(account.provider)},
                                               {u"displayName"_s, account.displayName}}}},
        {u"globalCustomInstructions"_s, QJsonArray{u"Receipts are Finance"_s}},
        {u"llmSettings"_s, QJsonObject{{u"providerType"_s, u"gemini"_s},
                                       {u"ollamaModel"_s, u"phi3:mini"_s},
                                       {u"ollamaBaseURL"_s, u"http://10.0.0.2:11434"_s},
                                       {u"geminiMonthlyQuota"_s, 2000},
                                       {u"geminiCallsThisMonth"_s, 12},
                                       {u"geminiQuotaResetDate"_s, u"2025-07-01T00:00:00Z"_s}}},
        {u"customLabels"_s,
         QJsonArray{
             QJsonObject{{u"id"_s, json::uuidText(labelId)},
                         {u"name"_s, u"Tax"_s},
                         {u"category"_s, u"Financial"_s},
                         {u"color"_s, QJsonObject{{u"red"_s, 1}, {u"green"_s, 0}, {u"blue"_s, 0}, {u"opacity"_s, 1}}},
                         {u"icon"_s, u"doc"_s}}}},
        {u"preferredSenders"_s, QJsonArray{QJsonObject{{u"id"_s, json::uuidText(senderId)},
                                                       {u"senderAddress"_s, u"news@paper.example"_s},
                                                       {u"senderName"_s, u"Paper"_s},
                                                       {u"dateAdded"_s, u"2025-01-05T09:30:00Z"_s}}}},
        {u"emailFetchSettings"_s, fetch},
    };
}

// `document` with the member at `path` ("a" or "a.b") set to `value`, or
// removed when it is undefined.
QJsonObject edited(const QJsonObject& document, const QString& path, const QJsonValue& value)
{
    const QStringList keys = path.split(u'.');
    if (keys.size() == 1)
        return withMember(document, path, value);
    return withMember(document, keys.at(0), withMember(document.value(keys.at(0)).toObject(), keys.at(1), value));
}

// The settings as a document, without the moment it was made.
QJsonObject settingsOf(const DataExportService& exporter)
{
    QJsonObject document = exporter.currentData().toJson();
    document.remove(u"exportDate"_s);
    return document;
}

void apply(BackupRig& rig, const QJsonObject& document)
{
    const QByteArray bytes = QJsonDocument(document).toJson();
    waitForTask(rig.exporter.applyImport(rig.exporter.importData(bytes), ImportMergeMode::replace));
}

} // namespace

class TestRestoredSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySettingOfTheBackupOutlastsTheRestart_data();
    void everySettingOfTheBackupOutlastsTheRestart();
};

void TestRestoredSettings::everySettingOfTheBackupOutlastsTheRestart_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QJsonValue>("value");
    const QList<std::tuple<const char*, QString, QJsonValue>> changes{
        {"categories", u"categories"_s, QJsonArray()},
        {"learning", u"categoryLearning"_s, QJsonObject{{u"examples"_s, QJsonObject()}}},
        {"instructions", u"globalCustomInstructions"_s, QJsonArray{u"Other"_s}},
        {"provider", u"llmSettings.providerType"_s, u"ollama"_s},
        {"model", u"llmSettings.ollamaModel"_s, u"llama3.1:8b"_s},
        {"server", u"llmSettings.ollamaBaseURL"_s, u"http://10.0.0.9:11434"_s},
        {"quota", u"llmSettings.geminiMonthlyQuota"_s, 500},
        {"calls", u"llmSettings.geminiCallsThisMonth"_s, 40},
        {"labels", u"customLabels"_s, QJsonArray()},
        {"senders", u"preferredSenders"_s, QJsonArray()},
        {"messages per sync", u"emailFetchSettings.maxEmailsToFetch"_s, 100},
        {"from", u"emailFetchSettings.startDate"_s, u"2025-06-12T09:30:00Z"_s},
        {"to", u"emailFetchSettings.endDate"_s, u"2025-06-14T12:00:00Z"_s},
    };
    for (const auto& [name, member, value] : changes)
        QTest::addRow("user's range, %s changed", name) << true << member << value;
    QTest::addRow("user's range, then the program's")
        << true << u"emailFetchSettings.windowSetByHand"_s << QJsonValue(QJsonValue::Undefined);
    QTest::addRow("program's range, then the user's")
        << false << u"emailFetchSettings.windowSetByHand"_s << QJsonValue(true);
    QTest::addRow("program's range, moved on by a sync")
        << false << u"emailFetchSettings.startDate"_s << QJsonValue(u"2025-06-15T11:00:00Z"_s);
}

// A restore from the backups settings ends the program, which starts again
// with what the restore brought back: every setting the backup holds, the
// fetch window (and whether the user chose it) and the messages-per-sync
// limit included, though these two live in memory only.
void TestRestoredSettings::everySettingOfTheBackupOutlastsTheRestart()
{
    QFETCH(bool, byHand);
    QFETCH(QString, changed);
    QFETCH(QJsonValue, value);
    BackupRig rig;
    const EmailAccount account = AccountsRig::account(u"A"_s);
    rig.accounts.connect({account});
    const QJsonObject document = settingsDocument(account, byHand);
    apply(rig, document);
    const QJsonObject expected = settingsOf(rig.exporter);
    QCOMPARE(expected.value(u"emailFetchSettings"_s), document.value(u"emailFetchSettings"_s));
    const BackupMetadata made = waitForTask(rig.service->createBackup(BackupType::manual, false));
    apply(rig, edited(document, changed, value));
    QVERIFY(settingsOf(rig.exporter) != expected);

    waitForTask(rig.service->restoreBackup(made, true, true));
    QCOMPARE(rig.quits, 1);

    // The program starts again over the same settings document.
    AccountsRig& program = rig.accounts;
    AppState next(AppState::Services{program.settings, program.keychainService, program.encryption, program.database,
                                     program.taskStore, program.quota, program.http, program.endpoints,
                                     program.folder.path(), program.clock.clock()},
                  false);
    next.accounts()->setAccounts(next.accounts()->readStoredAccounts().value_or(QList<EmailAccount>()));
    next.preferences()->readStoredSettings();
    const DataExportService restarted(next, rig.reassociation, program.removal, u"http://127.0.0.1:11434"_s,
                                      program.clock.clock());
    QCOMPARE(settingsOf(restarted), expected);
    QCOMPARE(next.selection()->isWindowSetByHand(), byHand);

    // Taken up once: the start after it begins from its own defaults.
    const AppState later(AppState::Services{program.settings, program.keychainService, program.encryption,
                                            program.database, program.taskStore, program.quota, program.http,
                                            program.endpoints, program.folder.path(), program.clock.clock()},
                         false);
    QCOMPARE(later.selection()->maxEmailsToFetch(), SelectionState::defaultMaxEmailsToFetch);
    QVERIFY(!later.selection()->isWindowSetByHand());
}

QM_TEST_MAIN(TestRestoredSettings)

} // namespace tst_restoredsettings
#include "tst_restoredsettings.moc"
