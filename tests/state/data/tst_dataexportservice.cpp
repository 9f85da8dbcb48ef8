#include "TestMain.h"

#include "JsonEdit.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "backup/BackupRig.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "core/UuidText.h"
#include "models/BulkOperation.h"
#include "models/EmailTask.h"
#include "models/NewsletterSender.h"
#include "services/data/DataImportError.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "services/sync/SyncStateTable.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_dataexportservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QUuid idA = QUuid::fromString(u"AAAAAAAA-0000-4000-8000-000000000001"_s);
const QUuid idB = QUuid::fromString(u"BBBBBBBB-0000-4000-8000-000000000002"_s);
const QUuid idC = QUuid::fromString(u"CCCCCCCC-0000-4000-8000-000000000003"_s);
const QUuid idD = QUuid::fromString(u"DDDDDDDD-0000-4000-8000-000000000004"_s);
const QUuid idE = QUuid::fromString(u"EEEEEEEE-0000-4000-8000-000000000005"_s);

QString letter(const QUuid& id)
{
    for (const auto& [known, name] : {std::pair{idA, u"A"_s}, std::pair{idB, u"B"_s}, std::pair{idC, u"C"_s},
                                      std::pair{idD, u"D"_s}, std::pair{idE, u"E"_s}}) {
        if (id == known)
            return name;
    }
    return u"new"_s;
}

QJsonObject learningJson()
{
    const QJsonObject example{{u"subject"_s, u"Invoice"_s},          {u"from"_s, u"billing@shop.example"_s},
                              {u"bodySnippet"_s, u"Your invoice"_s}, {u"timestamp"_s, u"2025-02-01T08:00:00Z"_s},
                              {u"isManualCorrection"_s, true},       {u"secondaryLabels"_s, QJsonArray{u"Invoices"_s}}};
    return {{u"examples"_s, QJsonObject{{u"Finance"_s, QJsonArray{example}}}}};
}

// A current-layout document with one of everything.
QJsonObject currentDocument()
{
    return {
        {u"version"_s, u"1.3"_s},
        {u"exportDate"_s, u"2025-03-01T10:00:00Z"_s},
        {u"categories"_s,
         QJsonArray{
             QJsonObject{{u"id"_s, json::uuidText(idC)}, {u"name"_s, u"Travel"_s}, {u"colorHex"_s, u"#00FF00"_s}}}},
        {u"categoryLearning"_s, learningJson()},
        {u"accounts"_s, QJsonArray{QJsonObject{{u"id"_s, json::uuidText(idB)},
                                               {u"email"_s, u"bob@contoso.example"_s},
                                               {u"loginEmail"_s, u"admin@contoso.example"_s},
                                               {u"provider"_s, u"Office 365"_s},
                                               {u"displayName"_s, u"Bob"_s}}}},
        {u"globalCustomInstructions"_s, QJsonArray{u"Receipts are Finance"_s}},
        {u"customInstructions"_s, QJsonArray{u"ignored"_s}},
        {u"llmSettings"_s, QJsonObject{{u"providerType"_s, u"gemini"_s},
                                       {u"ollamaModel"_s, u"phi3:mini"_s},
                                       {u"ollamaBaseURL"_s, u"http://10.0.0.2:11434"_s},
                                       {u"geminiMonthlyQuota"_s, 2000},
                                       {u"geminiCallsThisMonth"_s, 12},
                                       {u"geminiQuotaResetDate"_s, u"2025-04-01T00:00:00Z"_s}}},
        {u"customLabels"_s,
         QJsonArray{
             QJsonObject{{u"id"_s, json::uuidText(idD)},
                         {u"name"_s, u"Tax"_s},
                         {u"category"_s, u"Financial"_s},
                         {u"color"_s, QJsonObject{{u"red"_s, 1}, {u"green"_s, 0}, {u"blue"_s, 0}, {u"opacity"_s, 1}}},
                         {u"icon"_s, u"doc"_s}}}},
        {u"preferredSenders"_s, QJsonArray{QJsonObject{{u"id"_s, json::uuidText(idE)},
                                                       {u"senderAddress"_s, u"news@paper.example"_s},
                                                       {u"senderName"_s, u"Paper"_s},
                                                       {u"dateAdded"_s, u"2025-01-05T09:30:00Z"_s}}}},
        {u"emailFetchSettings"_s, QJsonObject{{u"maxEmailsToFetch"_s, 250},
                                              {u"startDate"_s, u"2025-02-01T00:00:00Z"_s},
                                              {u"endDate"_s, u"2025-03-01T00:00:00Z"_s}}},
    };
}

QJsonObject legacyDocument()
{
    return {{u"version"_s, u"1.1"_s},
            {u"exportDate"_s, u"2024-01-01T00:00:00Z"_s},
            {u"categories"_s, QJsonArray{}},
            {u"categoryLearning"_s, learningJson()},
            {u"accounts"_s,
             QJsonArray{QJsonObject{
                 {u"email"_s, u"old@contoso.example"_s}, {u"provider"_s, u"Gmail"_s}, {u"displayName"_s, u"Old"_s}}}},
            {u"customInstructions"_s, QJsonArray{u"Be brief"_s}}};
}

QJsonObject withNested(QJsonObject document, const QString& key, const QString& member, const QJsonValue& value)
{
    return withMember(document, key, withMember(document.value(key).toObject(), member, value));
}

QByteArray bytesOf(const QJsonObject& document)
{
    return QJsonDocument(document).toJson();
}

// What a table row checks, on one line.
QString summary(const ExportData& data)
{
    QStringList accounts;
    for (const ExportData::AccountExport& account : data.accounts)
        accounts.append((account.id ? letter(*account.id) : u"none"_s) + u':' + account.email + u':'
                        + account.loginEmail.value_or(u"-"_s));
    const ExportData::LLMSettings& llm = data.llmSettings;
    const ExportData::EmailFetchSettings& fetch = data.emailFetchSettings;
    return u"%1 %2 | accounts %3 | instructions %4 | llm %5 %6 %7 %8 %9 %10 | labels %11 senders %12 | fetch %13 %14 %15"_s
               .arg(data.version, json::formatIso8601(data.exportDate), accounts.join(u','),
                    data.globalCustomInstructions.join(u','), llm.providerType, llm.ollamaModel, llm.ollamaBaseURL)
               .arg(llm.geminiMonthlyQuota)
               .arg(llm.geminiCallsThisMonth)
               .arg(json::formatIso8601(llm.geminiQuotaResetDate))
               .arg(data.customLabels.size())
               .arg(data.preferredSenders.size())
               .arg(fetch.maxEmailsToFetch)
               .arg(json::formatIso8601(fetch.startDate), json::formatIso8601(fetch.endDate))
           + (data.skipped.isEmpty() ? QString() : u" | skipped "_s + data.skipped.description());
}

EmailAccount account(const QUuid& id, const QString& email, std::optional<QString> login = std::nullopt)
{
    return {.id = id,
            .email = email,
            .loginEmail = std::move(login),
            .provider = EmailProvider::office365,
            .displayName = email.section(u'@', 0, 0)};
}

QJsonObject accountJson(const EmailAccount& account)
{
    QJsonObject object{{u"id"_s, json::uuidText(account.id)},
                       {u"email"_s, account.email},
                       {u"provider"_s, u"Office 365"_s},
                       {u"displayName"_s, account.displayName}};
    if (account.loginEmail)
        object.insert(u"loginEmail"_s, *account.loginEmail);
    return object;
}

struct Fixture
{
    Fixture()
        : state(ctx.context().appState())
        , service(ctx.context().dataExportService())
    {
    }

    // One stored message and one stored task under each id.
    void storeDataOf(const QList<QUuid>& ids)
    {
        for (const QUuid& id : ids) {
            ctx.context().databaseService().saveEmail(StoreFixture::email(u"m-"_s + letter(id), id));
            EmailTask task;
            task.id = QUuid::createUuid();
            task.emailId = u"m-"_s + letter(id);
            task.providerAccountId = id;
            task.actionSummary = u"t-"_s + letter(id);
            task.createdDate = StoreFixture::start;
            task.modifiedDate = StoreFixture::start;
            ctx.context().taskDatabaseService().saveTask(task);
        }
    }

    // "<message>→<account>" for every stored message and task, sorted.
    QStringList storedOwners()
    {
        QStringList owners;
        for (const Email& email : waitForTask(ctx.context().databaseService().fetchAllEmails()))
            owners.append(email.id + u"→"_s + letter(email.providerAccountId));
        for (const EmailTask& task : ctx.context().taskDatabaseService().fetchAllTasks())
            owners.append(task.actionSummary.value_or(QString()) + u"→"_s + letter(task.providerAccountId));
        owners.sort();
        return owners;
    }

    QStringList accountSummary() const
    {
        QStringList summary;
        for (const EmailAccount& account : state.accounts()->accounts())
            summary.append(letter(account.id) + u':' + account.email);
        return summary;
    }

    ExportData read(const QJsonObject& document) const { return service.importData(bytesOf(document)); }

    TestAppContext ctx;
    AppState& state;
    DataExportService& service;
};

} // namespace

class TestDataExportService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEachLayout_data();
    void readsEachLayout();
    void refusesUnreadableDocumentsAndLargeFiles();
    void writingWhatWasReadGivesTheSameBytes();
    void mergingTwiceAddsNothingAndKeepsExamplesWhole();
    void mergeGivesTakenIdsNewOnes();
    void mergeMovesStoredDataOnlyFromUnheldIds_data();
    void mergeMovesStoredDataOnlyFromUnheldIds();
    void replaceLeavesTheDocumentAndNoSelectionOfARemovedAccount();
    void unreadableEntriesCostNothingElse_data();
    void unreadableEntriesCostNothingElse();
    void anIdTheFileCannotServeCostsNoAccountMailOrTask_data();
    void anIdTheFileCannotServeCostsNoAccountMailOrTask();
    void replaceRemovesAllOfAnAccountTheFileLeavesOut_data();
    void replaceRemovesAllOfAnAccountTheFileLeavesOut();
    void theNoticeSaysWhatBecameOfEachAccount_data();
    void theNoticeSaysWhatBecameOfEachAccount();
};

void TestDataExportService::readsEachLayout_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("expected");

    const QString now = json::formatIso8601(TestAppContext::start);
    const QString weekAgo = json::formatIso8601(TestAppContext::start.toLocalTime().addDays(-7).toUTC());
    const QString current = u"1.3 2025-03-01T10:00:00Z | accounts B:bob@contoso.example:admin@contoso.example"_s;
    const QString currentRest = u" | instructions Receipts are Finance"_s;
    // The state's own default server: the fake one here.
    const QString defaults = u" | llm ollama llama3.1:8b <default> 10000 0 "_s + now;
    const QString currentLlm = u" | llm gemini phi3:mini http://10.0.0.2:11434 2000 12 2025-04-01T00:00:00Z"_s;
    const QString currentFetch = u" | fetch 250 2025-02-01T00:00:00Z 2025-03-01T00:00:00Z"_s;
    const QString defaultFetch = u" | fetch 500 "_s + weekAgo + u' ' + now;

    QTest::addRow("current") << currentDocument()
                             << current + currentRest + currentLlm + u" | labels 1 senders 1"_s + currentFetch;
    // The version text is only logged, never compared.
    QTest::addRow("current keys under 1.1")
        << withMember(currentDocument(), u"version"_s, u"1.1"_s)
        << u"1.1"_s + current.mid(3) + currentRest + currentLlm + u" | labels 1 senders 1"_s + currentFetch;
    // Its four required keys make it readable as the current layout, whose
    // fallbacks fill in the rest.
    QTest::addRow("older layout 1.1")
        << legacyDocument()
        << u"1.1 2024-01-01T00:00:00Z | accounts none:old@contoso.example:- | instructions Be brief"_s + defaults
               + u" | labels 0 senders 0"_s + defaultFetch;
    QTest::addRow("no llmSettings") << withMember(currentDocument(), u"llmSettings"_s, QJsonValue::Undefined)
                                    << current + currentRest + defaults + u" | labels 1 senders 1"_s + currentFetch;
    QTest::addRow("llmSettings short of one key")
        << withNested(currentDocument(), u"llmSettings"_s, u"geminiQuotaResetDate"_s, QJsonValue::Undefined)
        << current + currentRest + defaults + u" | labels 1 senders 1"_s + currentFetch;
    QTest::addRow("bad label group")
        << withMember(currentDocument(), u"customLabels"_s,
                      QJsonArray{withMember(currentDocument()[u"customLabels"_s].toArray().first().toObject(),
                                            u"category"_s, u"hobbies"_s)})
        << current + currentRest + currentLlm + u" | labels 0 senders 1"_s + currentFetch
               + u" | skipped 1 custom label"_s;
    QTest::addRow("bad provider")
        << withMember(currentDocument(), u"accounts"_s,
                      QJsonArray{withMember(accountJson(account(idA, u"a@x.example"_s)), u"provider"_s, u"Yahoo"_s)})
        << u"1.3 2025-03-01T10:00:00Z | accounts "_s + currentRest + currentLlm + u" | labels 1 senders 1"_s
               + currentFetch + u" | skipped 1 account (a@x.example)"_s;
    // An entry whose id is missing or no UUID keeps the rest of what it says;
    // the import decides its id.
    QTest::addRow("accounts without ids")
        << withMember(currentDocument(), u"accounts"_s,
                      QJsonArray{withMember(accountJson(account(idA, u"a@x.example"_s, u"b@x.example"_s)), u"id"_s,
                                            QJsonValue::Undefined),
                                 withMember(accountJson(account(idB, u"c@x.example"_s)), u"id"_s, 17)})
        << u"1.3 2025-03-01T10:00:00Z | accounts none:a@x.example:b@x.example,none:c@x.example:-"_s + currentRest
               + currentLlm + u" | labels 1 senders 1"_s + currentFetch;
    QTest::addRow("instructions under the old key")
        << withMember(currentDocument(), u"globalCustomInstructions"_s, QJsonArray{1})
        << current + u" | instructions ignored"_s + currentLlm + u" | labels 1 senders 1"_s + currentFetch;
    QTest::addRow("fractional date in the fetch settings")
        << withNested(currentDocument(), u"emailFetchSettings"_s, u"endDate"_s, u"2025-03-01T00:00:00.250Z"_s)
        << current + currentRest + currentLlm + u" | labels 1 senders 1"_s + defaultFetch;
}

void TestDataExportService::readsEachLayout()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, expected);
    Fixture f;
    QCOMPARE(summary(f.read(document)), expected.replace(u"<default>"_s, f.ctx.ollama.baseURL()));
}

void TestDataExportService::refusesUnreadableDocumentsAndLargeFiles()
{
    Fixture f;
    const LogCapture log;
    // A fractional export date fails the current layout, and the rest is no
    // older document either.
    const QJsonObject fractional = withMember(currentDocument(), u"exportDate"_s, u"2025-03-01T10:00:00.5Z"_s);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, f.read(fractional));
    QVERIFY(log.contains(u"general"_s, u"New format failed, attempting legacy v1.1 import"_s));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, f.service.importData("[1, 2]"));

    const QString path = f.ctx.folder().path() + u"/big.json"_s;
    QFile big(path);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(DataExportService::maxImportFileBytes + 1));
    big.close();
    try {
        (void)f.service.importFile(path);
        QFAIL("a file over 50 MB was read");
    } catch (const DataImportError& error) {
        QCOMPARE(error.code(), DataImportError::Code::fileTooLarge);
    }
    QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
    big.write(bytesOf(currentDocument()));
    big.close();
    QCOMPARE(f.service.importFile(path).categories.size(), 1);
}

void TestDataExportService::writingWhatWasReadGivesTheSameBytes()
{
    Fixture f;
    waitForTask(f.service.applyImport(f.read(currentDocument()), ImportMergeMode::replace));
    // Sub-second parts of the state's own dates are dropped on writing.
    f.state.selection()->setEndDate(QDateTime(QDate(2025, 3, 2), QTime(8, 0, 0, 750), QTimeZone::utc()));
    EmailAccount signedIn = f.state.accounts()->accounts().first();
    signedIn.accessToken = u"secret-access"_s;
    signedIn.refreshToken = u"secret-refresh"_s;
    signedIn.isAuthenticated = true;
    f.state.accounts()->setAccounts({signedIn, account(idA, u"ada@contoso.example"_s)});

    const QByteArray written = f.service.exportData();
    QCOMPARE(f.service.importData(written).toBytes(), written);
    QVERIFY(written.contains("\"endDate\": \"2025-03-02T08:00:00Z\""));
    QVERIFY(!written.contains("secret"));
    const QJsonArray accounts = QJsonDocument::fromJson(written)[u"accounts"_s].toArray();
    QCOMPARE(accounts.at(0).toObject().keys(),
             (QStringList{u"displayName"_s, u"email"_s, u"id"_s, u"loginEmail"_s, u"provider"_s}));
    QCOMPARE(accounts.at(1).toObject().keys(), (QStringList{u"displayName"_s, u"email"_s, u"id"_s, u"provider"_s}));
    QCOMPARE(accounts.at(1)[u"id"_s].toString(), u"AAAAAAAA-0000-4000-8000-000000000001"_s);
}

void TestDataExportService::mergingTwiceAddsNothingAndKeepsExamplesWhole()
{
    Fixture f;
    Preferences& preferences = *f.state.preferences();
    preferences.setCategories({{idA, u"travel"_s, std::nullopt, u"#0000FF"_s}});
    const ExportData document = f.read(currentDocument());

    waitForTask(f.service.applyImport(document, ImportMergeMode::merge));
    const QByteArray once = f.service.currentData().toBytes();
    waitForTask(f.service.applyImport(document, ImportMergeMode::merge));
    QCOMPARE(f.service.currentData().toBytes(), once);

    // A name differing only in case is another category.
    QCOMPARE(preferences.categories().size(), 2);
    QCOMPARE(f.accountSummary(), QStringList{u"B:bob@contoso.example"_s});
    const QList<LearnedExample> examples = preferences.categoryLearning().examples.value(u"Finance"_s);
    QCOMPARE(examples.size(), 1);
    QCOMPARE(examples.first(), document.categoryLearning.examples.value(u"Finance"_s).first());
    QVERIFY(examples.first().isManualCorrection);
    QCOMPARE(examples.first().secondaryLabels, QList<SecondaryLabel>{SecondaryLabel::invoices});
    QCOMPARE(preferences.llmProviderType(), LLMProviderType::gemini);
    QCOMPARE(f.state.selection()->maxEmailsToFetch(), 250);
}

void TestDataExportService::mergeGivesTakenIdsNewOnes()
{
    Fixture f;
    Preferences& preferences = *f.state.preferences();
    const ExportData document = f.read(currentDocument());
    preferences.setCategories({{idC, u"Work"_s, std::nullopt, u"#0000FF"_s}});
    CustomLabel label = document.customLabels.first();
    label.name = u"Home"_s;
    preferences.setCustomLabels({label});
    PreferredSender sender = document.preferredSenders.first();
    sender.senderAddress = u"friend@mail.example"_s;
    preferences.setPreferredSenders({sender});
    ExportData gemini = document;
    gemini.llmSettings.providerType = u"Gemini"_s;
    const LogCapture log;

    waitForTask(f.service.applyImport(gemini, ImportMergeMode::merge));
    const QList<EmailCategory>& categories = preferences.categories();
    QCOMPARE(categories.size(), 2);
    QCOMPARE(categories.at(1).name, u"Travel"_s);
    QVERIFY(categories.at(1).id != idC);
    QCOMPARE(preferences.customLabels().size(), 2);
    QVERIFY(preferences.customLabels().at(1).id != idD);
    QCOMPARE(preferences.customLabels().at(1).name, u"Tax"_s);
    QCOMPARE(preferences.preferredSenders().size(), 2);
    QVERIFY(preferences.preferredSenders().at(1).id != idE);
    // A provider text in another letter case keeps the provider; the rest applies.
    QCOMPARE(preferences.llmProviderType(), LLMProviderType::ollama);
    QCOMPARE(preferences.ollamaModel(), u"phi3:mini"_s);
    QVERIFY(log.contains(u"general"_s,
                         u"Unknown LLM provider type in import: Gemini. Keeping existing provider setting."_s));
}

void TestDataExportService::mergeMovesStoredDataOnlyFromUnheldIds_data()
{
    QTest::addColumn<QList<EmailAccount>>("existing");
    QTest::addColumn<QList<EmailAccount>>("imported");
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QStringList>("owners");

    const EmailAccount adaA = account(idA, u"ada@contoso.example"_s);
    QTest::addRow("same mailbox under another id")
        << QList{adaA} << QList{account(idB, u"ADA@contoso.example"_s)} << QStringList{u"A:ada@contoso.example"_s}
        << QStringList{u"m-A→A"_s, u"m-B→A"_s, u"t-A→A"_s, u"t-B→A"_s};
    QTest::addRow("imported id held by another mailbox")
        << QList{adaA, account(idC, u"cy@contoso.example"_s)} << QList{account(idC, u"ada@contoso.example"_s)}
        << QStringList{u"A:ada@contoso.example"_s, u"C:cy@contoso.example"_s}
        << QStringList{u"m-A→A"_s, u"m-C→C"_s, u"t-A→A"_s, u"t-C→C"_s};
    QTest::addRow("new mailbox under a taken id")
        << QList{adaA} << QList{account(idA, u"bea@contoso.example"_s)}
        << QStringList{u"A:ada@contoso.example"_s, u"new:bea@contoso.example"_s} << QStringList{u"m-A→A"_s, u"t-A→A"_s};
    QTest::addRow("two entries for one mailbox")
        << QList<EmailAccount>{}
        << QList{account(idD, u"dee@contoso.example"_s), account(idE, u"dee@contoso.example"_s)}
        << QStringList{u"D:dee@contoso.example"_s} << QStringList{u"m-D→D"_s, u"m-E→D"_s, u"t-D→D"_s, u"t-E→D"_s};
    QTest::addRow("other sign-in address")
        << QList{adaA} << QList{account(idB, u"ada@contoso.example"_s, u"boss@contoso.example"_s)}
        << QStringList{u"A:ada@contoso.example"_s, u"B:ada@contoso.example"_s}
        << QStringList{u"m-A→A"_s, u"m-B→B"_s, u"t-A→A"_s, u"t-B→B"_s};
    QTest::addRow("shared mailbox naming itself")
        << QList{adaA} << QList{account(idB, u"ada@contoso.example"_s, u"Ada@Contoso.example"_s)}
        << QStringList{u"A:ada@contoso.example"_s} << QStringList{u"m-A→A"_s, u"m-B→B"_s, u"t-A→A"_s, u"t-B→B"_s};
}

void TestDataExportService::mergeMovesStoredDataOnlyFromUnheldIds()
{
    QFETCH(QList<EmailAccount>, existing);
    QFETCH(QList<EmailAccount>, imported);
    QFETCH(QStringList, accounts);
    QFETCH(QStringList, owners);
    Fixture f;
    f.state.accounts()->setAccounts(existing);
    QList<QUuid> ids;
    for (const EmailAccount& a : existing + imported) {
        if (!ids.contains(a.id))
            ids.append(a.id);
    }
    f.storeDataOf(ids);
    f.state.tasks()->loadTasksFromDatabase();
    QJsonArray importedJson;
    for (const EmailAccount& a : imported)
        importedJson.append(accountJson(a));

    waitForTask(f.service.applyImport(f.read(withMember(currentDocument(), u"accounts"_s, importedJson)),
                                      ImportMergeMode::merge));
    QCOMPARE(f.accountSummary(), accounts);
    QCOMPARE(f.storedOwners(), owners);
    // The task board follows the store.
    QStringList taskBoard;
    for (const EmailTask& task : f.state.tasks()->tasks())
        taskBoard.append(task.actionSummary.value_or(QString()) + u"→"_s + letter(task.providerAccountId));
    taskBoard.sort();
    QCOMPARE(taskBoard, owners.filter(u"t-"_s));
    for (const EmailAccount& a : f.state.accounts()->accounts())
        QVERIFY(!a.isAuthenticated && !a.accessToken && !a.refreshToken);
}

void TestDataExportService::replaceLeavesTheDocumentAndNoSelectionOfARemovedAccount()
{
    Fixture f;
    const EmailAccount ada = account(idA, u"ada@contoso.example"_s);
    f.state.accounts()->setAccounts({ada});
    f.state.accounts()->setCurrentAccount(ada);
    f.state.processing()->setPendingReauthAccount(ada);
    f.state.preferences()->setCustomInstructions({u"old rule"_s});
    const ExportData document = f.read(currentDocument());

    waitForTask(f.service.applyImport(document, ImportMergeMode::replace));
    ExportData now = f.service.currentData();
    now.exportDate = document.exportDate;
    QCOMPARE(now.toBytes(), document.toBytes());
    QCOMPARE(f.state.accounts()->currentAccount()->id, idB);
    QCOMPARE(f.state.processing()->pendingReauthAccount(), std::nullopt);

    // An empty document empties every list and leaves no current account.
    waitForTask(f.service.applyImport(f.read(legacyDocument()), ImportMergeMode::replace));
    QCOMPARE(f.accountSummary(), QStringList{u"new:old@contoso.example"_s});
    f.state.accounts()->setAccounts({});
    ExportData empty = f.read(legacyDocument());
    empty.accounts.clear();
    waitForTask(f.service.applyImport(empty, ImportMergeMode::replace));
    QCOMPARE(f.state.accounts()->currentAccount(), std::nullopt);
    QVERIFY(f.state.preferences()->customLabels().isEmpty());
}

// One entry of a list that cannot be read is left out and counted; the rest
// of the list and of the document is applied, and a replace keeps the current
// accounts that an unreadable entry may stand for.
void TestDataExportService::unreadableEntriesCostNothingElse_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<ImportMergeMode>("mode");
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QString>("skipped");

    const QJsonObject document = currentDocument();
    const QJsonObject bob = document[u"accounts"_s].toArray().first().toObject();
    const QJsonObject ada = accountJson(account(idA, u"ada@contoso.example"_s));
    const auto withAccounts = [&document, &bob](const QJsonValue& unreadable) {
        return withMember(document, u"accounts"_s, QJsonArray{bob, unreadable});
    };
    const auto withOneMore = [&document](const QString& key, const QJsonValue& unreadable) {
        QJsonArray entries = document[key].toArray();
        entries.append(unreadable);
        return withMember(document, key, entries);
    };
    QJsonObject examples = document[u"categoryLearning"_s][u"examples"_s].toObject();
    QJsonArray finance = examples[u"Finance"_s].toArray();
    finance.prepend(QJsonObject{{u"subject"_s, u"No sender"_s}});
    examples.insert(u"Finance"_s, finance);
    examples.insert(u"Travel"_s, u"not a list"_s);
    const QJsonObject badExamples = withMember(document, u"categoryLearning"_s, QJsonObject{{u"examples"_s, examples}});

    const QStringList replaced{u"B:bob@contoso.example"_s};
    const QStringList merged{u"A:ada@contoso.example"_s, u"D:dan@contoso.example"_s, u"B:bob@contoso.example"_s};
    const QString whole = u"categories 1 examples 1 labels 1 senders 1"_s;
    for (const ImportMergeMode mode : {ImportMergeMode::replace, ImportMergeMode::merge}) {
        const bool replace = mode == ImportMergeMode::replace;
        const char* name = replace ? "replace" : "merge";
        const auto kept = [&](QStringList accounts) { return replace ? replaced + accounts : merged; };
        QTest::addRow("%s, provider imap", name)
            << withAccounts(withMember(ada, u"provider"_s, u"imap"_s)) << mode << kept({u"A:ada@contoso.example"_s})
            << whole << u"1 account (ada@contoso.example)"_s;
        QTest::addRow("%s, no address", name)
            << withAccounts(
                   withMember(accountJson(account(idD, u"dan@contoso.example"_s)), u"email"_s, QJsonValue::Undefined))
            << mode << kept({u"D:dan@contoso.example"_s}) << whole << u"1 account (entry 2)"_s;
        QTest::addRow("%s, number as display name", name)
            << withAccounts(withMember(ada, u"displayName"_s, 7)) << mode << kept({u"A:ada@contoso.example"_s}) << whole
            << u"1 account (ada@contoso.example)"_s;
        QTest::addRow("%s, readable id, unreadable sign-in address", name)
            << withAccounts(withMember(ada, u"loginEmail"_s, 5)) << mode << kept({u"A:ada@contoso.example"_s}) << whole
            << u"1 account (ada@contoso.example)"_s;
        QTest::addRow("%s, entry of an unknown mailbox", name)
            << withAccounts(withMember(accountJson(account(idC, u"cy@contoso.example"_s)), u"provider"_s, 3)) << mode
            << kept({}) << whole << u"1 account (cy@contoso.example)"_s;
        QTest::addRow("%s, entry that names nothing", name)
            << withAccounts(5) << mode << kept({u"A:ada@contoso.example"_s, u"D:dan@contoso.example"_s}) << whole
            << u"1 account (entry 2)"_s;
        QTest::addRow("%s, account list no list", name)
            << withMember(document, u"accounts"_s, u"none"_s) << mode
            << (replace ? QStringList{u"A:ada@contoso.example"_s, u"D:dan@contoso.example"_s} : merged.mid(0, 2))
            << whole << u"the account list"_s;
        QTest::addRow("%s, category without a name", name)
            << withOneMore(u"categories"_s, QJsonObject{{u"id"_s, json::uuidText(idE)}, {u"colorHex"_s, u"#FFF"_s}})
            << mode << kept({}) << whole << u"1 category"_s;
        QTest::addRow("%s, learned examples", name)
            << badExamples << mode << kept({}) << whole << u"2 learned examples"_s;
        QTest::addRow("%s, custom label of an unknown group", name) << withOneMore(
            u"customLabels"_s, withMember(document[u"customLabels"_s][0].toObject(), u"category"_s, u"hobbies"_s))
                                                                    << mode << kept({}) << whole << u"1 custom label"_s;
        QTest::addRow("%s, preferred sender without address", name)
            << withOneMore(u"preferredSenders"_s, withMember(document[u"preferredSenders"_s][0].toObject(),
                                                             u"senderAddress"_s, QJsonValue::Undefined))
            << mode << kept({}) << whole << u"1 preferred sender"_s;
    }
}

void TestDataExportService::unreadableEntriesCostNothingElse()
{
    QFETCH(QJsonObject, document);
    QFETCH(ImportMergeMode, mode);
    QFETCH(QStringList, accounts);
    QFETCH(QString, lists);
    QFETCH(QString, skipped);
    Fixture f;
    EmailAccount ada = account(idA, u"ada@contoso.example"_s);
    ada.isAuthenticated = true;
    ada.refreshToken = u"refresh-A"_s;
    f.state.accounts()->setAccounts({ada, account(idD, u"dan@contoso.example"_s)});
    f.state.accounts()->setCurrentAccount(ada);
    Preferences& preferences = *f.state.preferences();
    preferences.setCategories({});
    preferences.setCategoryLearning({});
    preferences.setCustomLabels({});
    preferences.setPreferredSenders({});
    const LogCapture log;

    const ExportData data = f.read(document);
    QCOMPARE(data.skipped.description(), skipped);
    QVERIFY(log.contains(u"general"_s, u"Import skipped entries that could not be read: "_s + skipped));
    waitForTask(f.service.applyImport(data, mode));

    QCOMPARE(f.accountSummary(), accounts);
    QCOMPARE(u"categories %1 examples %2 labels %3 senders %4"_s.arg(preferences.categories().size())
                 .arg(preferences.categoryLearning().examples.value(u"Finance"_s).size())
                 .arg(preferences.customLabels().size())
                 .arg(preferences.preferredSenders().size()),
             lists);
    // A kept account is the one that was there, still signed in.
    for (const EmailAccount& kept : f.state.accounts()->accounts())
        QCOMPARE(kept.isAuthenticated, kept.id == idA);
}

// An entry's id that is missing, unreadable, another entry's or unknown here
// never re-keys an account: a merge, a replace and a restore leave both
// accounts under their ids and signed in, with their tokens spent only at
// their own provider, and every message and task with its account, also
// after the start-up pass over orphaned mail; the user is told which id was
// not taken.
void TestDataExportService::anIdTheFileCannotServeCostsNoAccountMailOrTask_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QJsonValue>("id");

    const QString office = json::uuidText(sampleAccountId(u"A"_s));
    const QString gmail = json::uuidText(sampleAccountId(u"B"_s));
    const QList<std::tuple<const char*, int, QJsonValue>> ids{
        {"Gmail's id missing", 1, QJsonValue::Undefined},
        {"Gmail's id the Office 365 account's", 1, office},
        {"Office 365's id the Gmail account's", 0, gmail},
        {"Gmail's id a number", 1, 17},
        {"Gmail's id empty", 1, u""_s},
        {"Gmail's id unknown here", 1, u"99999999-0000-4000-8000-000000000009"_s},
    };
    for (const char* how : {"merge", "replace", "restore"}) {
        for (const auto& [name, entry, id] : ids)
            QTest::addRow("%s, %s", how, name) << QString::fromLatin1(how) << entry << id;
    }
}

void TestDataExportService::anIdTheFileCannotServeCostsNoAccountMailOrTask()
{
    QFETCH(QString, how);
    QFETCH(int, entry);
    QFETCH(QJsonValue, id);
    BackupRig rig;
    const EmailAccount office = AccountsRig::account(u"A"_s, EmailProvider::office365);
    const EmailAccount gmail = AccountsRig::account(u"B"_s, EmailProvider::gmail);
    rig.accounts.connect({office, gmail});
    // No recipient names an account: only the ids tie the mail to them.
    rig.accounts.database.saveBatch({StoreFixture::email(u"mA"_s, office.id), StoreFixture::email(u"mB"_s, gmail.id)});
    for (const QString& letter : {u"A"_s, u"B"_s}) {
        EmailTask task = sampleTask(u"task "_s + letter, u"m"_s + letter + u'@' + letter, TaskStage::inbox);
        task.createdDate = rig.accounts.clock.now();
        task.modifiedDate = task.createdDate;
        rig.accounts.taskStore.saveTask(task);
    }
    const auto edit = [entry, &id](QJsonObject document) {
        QJsonArray accounts = document[u"accounts"_s].toArray();
        accounts.replace(entry, withMember(accounts.at(entry).toObject(), u"id"_s, id));
        return withMember(document, u"accounts"_s, accounts);
    };

    // The account goes on here as it was: there is nothing to tell.
    std::optional<QString> told;
    if (how == u"restore") {
        const BackupMetadata made = waitForTask(rig.service->createBackup(BackupType::manual, false));
        waitForTask(rig.service->restoreBackup(rig.withSettings(made, edit), false, false));
        told = rig.accounts.state().processing()->restoreNotice();
    } else {
        const ExportData data =
            rig.exporter.importData(bytesOf(edit(JsonReader::parseObject(rig.exporter.exportData()))));
        const ImportedAccounts imported = waitForTask(
            rig.exporter.applyImport(data, how == u"merge" ? ImportMergeMode::merge : ImportMergeMode::replace));
        QCOMPARE(imported.needingSignIn, QStringList());
        if (const QString notice = imported.notice(data.skipped, ImportedAccounts::Source::file); !notice.isEmpty())
            told = notice;
    }

    QCOMPARE(told, std::nullopt);
    AccountsState& accounts = *rig.accounts.state().accounts();
    QCOMPARE(accounts.accounts(), (QList<EmailAccount>{office, gmail}));
    QCOMPARE(rig.accounts.storedRefreshToken(office.id), u"refresh-A"_s);
    QCOMPARE(rig.accounts.storedRefreshToken(gmail.id), u"refresh-B"_s);
    const auto owners = [&rig] {
        QStringList owners;
        for (const Email& email : waitForTask(rig.accounts.database.fetchAllEmails()))
            owners.append(keyLabel(email));
        for (const EmailTask& task : rig.accounts.taskStore.fetchAllTasks()) {
            Email message;
            message.id = task.actionSummary.value_or(QString());
            message.providerAccountId = task.providerAccountId;
            owners.append(keyLabel(message));
        }
        owners.sort();
        return owners;
    };
    const QStringList expected{u"mA@A"_s, u"mB@B"_s, u"task A@A"_s, u"task B@B"_s};
    QCOMPARE(owners(), expected);
    QCOMPARE(
        rig.accounts.database.reassociateOrphanedEmails(accounts.activeAccountIds(), accounts.accountIdsByAddress())
            .deleted,
        0);
    QCOMPARE(owners(), expected);

    const QList<EmailAccount> listed = accounts.accounts();
    for (const EmailAccount& account : listed)
        (void)waitForTask(rig.accounts.accessTokens.renew(account));
    for (const EmailAccount& account : {office, gmail}) {
        const QList<RecordedRequest> grants = rig.accounts.identity.tokenRequests(account.provider);
        QCOMPARE(grants.size(), 1);
        QCOMPARE(QUrlQuery(QString::fromUtf8(grants.first().body)).queryItemValue(u"refresh_token"_s),
                 *account.refreshToken);
    }
}

namespace {

// What the program holds of each account besides its mail and tasks: one
// bulk run and one newsletter sender of its own, one run and one sender
// both accounts share, a sync record and an import record.
struct AccountTraces
{
    explicit AccountTraces(AccountsRig& program, const QList<EmailAccount>& accounts)
        : program(program)
        , accounts(accounts)
    {
        const QString shared = u"shared@news.example"_s;
        BulkOperation both = runOf(accounts);
        for (const EmailAccount& account : accounts) {
            const QString letter = account.displayName.right(1);
            Email own = StoreFixture::email(u"m"_s + letter, account.id);
            own.from.address = letter.toLower() + u"@news.example"_s;
            Email common = StoreFixture::email(u"s"_s + letter, account.id);
            common.from.address = shared;
            program.database.saveBatch({own, common});
            EmailTask task = sampleTask(u"task "_s + letter, u"m"_s + letter + u'@' + letter, TaskStage::inbox);
            task.createdDate = program.clock.now();
            task.modifiedDate = task.createdDate;
            program.taskStore.saveTask(task);
            program.bulkStore.saveOperation(runOf({account}));
            program.newsletterStore.mergeSenders({sender(own.from.address)});
            SyncStateTable(program.settings).initialize(json::uuidText(account.id));
            program.state().preferences()->updateImportProgress(
                ImportProgress::fresh(account.id, program.clock.now(), QTimeZone::utc()));
        }
        program.bulkStore.saveOperation(both);
        program.newsletterStore.mergeSenders({sender(shared)});
        AppState& state = program.state();
        state.tasks()->loadTasksFromDatabase();
        waitForTask(state.mail()->loadEmailsFromDatabase(true));
        program.newsletterScan.loadNewsletterSenders();
        state.processing()->setPendingBulkOperations(program.bulkStore.fetchIncompleteOperations());
    }

    static BulkOperation runOf(const QList<EmailAccount>& accounts)
    {
        BulkOperation run;
        run.id = QUuid::createUuid();
        run.createdDate = AccountsRig::start;
        run.lastUpdatedDate = AccountsRig::start;
        for (const EmailAccount& account : accounts) {
            run.pendingEmailIds.append(u"m"_s + account.displayName.right(1));
            run.accountIds.append(json::uuidText(account.id));
        }
        run.totalCount = qint32(run.pendingEmailIds.size());
        return run;
    }

    static NewsletterSender sender(const QString& address)
    {
        NewsletterSender sender;
        sender.id = QUuid::createUuid();
        sender.senderAddress = address;
        sender.senderName = address;
        sender.emailCount = 2;
        sender.lastEmailDate = AccountsRig::start;
        return sender;
    }

    // Of each kind, which account ("A", "B", "A+B") it belongs to, in the
    // store, the settings and memory.
    QString letterOf(const QUuid& id) const
    {
        for (const EmailAccount& account : accounts) {
            if (account.id == id)
                return account.displayName.right(1);
        }
        return u"?"_s;
    }

    static QString runText(const BulkOperation& run)
    {
        return run.pendingEmailIds.join(u'+') + u" of "_s + QString::number(run.accountIds.size());
    }

    QStringList left()
    {
        QStringList traces;
        for (const Email& email : waitForTask(program.database.fetchAllEmails()))
            traces.append(u"mail "_s + keyLabel(email));
        for (const Email& email : program.state().mail()->emails())
            traces.append(u"loaded "_s + keyLabel(email));
        for (const EmailTask& task : program.taskStore.fetchAllTasks())
            traces.append(u"task "_s + task.emailId);
        for (const EmailTask& task : program.state().tasks()->tasks())
            traces.append(u"loaded task "_s + task.emailId);
        for (const BulkOperation& run : program.bulkStore.fetchAllOperations())
            traces.append(u"run "_s + runText(run));
        for (const BulkOperation& run : program.state().processing()->pendingBulkOperations())
            traces.append(u"offered run "_s + runText(run));
        for (const NewsletterSender& sender : program.newsletterStore.fetchAllSenders())
            traces.append(u"sender "_s + sender.senderAddress);
        for (const NewsletterSender& sender : program.newsletterScan.newsletterSenders())
            traces.append(u"listed sender "_s + sender.senderAddress);
        for (const QString& account : SyncStateTable(program.settings).states().keys())
            traces.append(u"sync record "_s + letterOf(QUuid::fromString(account)));
        for (const QUuid& account : program.state().preferences()->importProgress().keys())
            traces.append(u"import record "_s + letterOf(account));
        traces.sort();
        return traces;
    }

    AccountsRig& program;
    QList<EmailAccount> accounts;
};

} // namespace

// A file that no longer lists an account, or lists its address under the
// other provider, takes the account away whole, imported with Replace or
// restored from a backup whose store still holds all of it: its refresh
// token, its mail and tasks, its bulk runs and the newsletter senders only
// it had, its sync and import records, in memory and at rest; the summary
// names it. What the other account shares with it stays.
void TestDataExportService::replaceRemovesAllOfAnAccountTheFileLeavesOut_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("listedAfter");
    QTest::addColumn<QString>("notice");

    for (const char* how : {"import", "restore"}) {
        const QString removed = u"Removed with its mail, tasks and sign-in, as "_s
                                + (how == QByteArrayView("import") ? u"the file"_s : u"the backup"_s)
                                + u" does not hold it:\n   \u2022\u00A0b@example.com (Gmail)"_s;
        QTest::addRow("%s, Gmail account left out", how)
            << QString::fromLatin1(how) << u"left out"_s << QStringList{u"a@example.com (Office 365)"_s} << removed;
        QTest::addRow("%s, Gmail account's entry now Office 365", how)
            << QString::fromLatin1(how) << u"provider"_s
            << QStringList{u"a@example.com (Office 365)"_s, u"b@example.com (Office 365)"_s} << removed;
    }
}

void TestDataExportService::replaceRemovesAllOfAnAccountTheFileLeavesOut()
{
    QFETCH(QString, how);
    QFETCH(QString, change);
    QFETCH(QStringList, listedAfter);
    QFETCH(QString, notice);
    BackupRig rig;
    AccountsRig& program = rig.accounts;
    const EmailAccount office = AccountsRig::account(u"A"_s, EmailProvider::office365);
    const EmailAccount gmail = AccountsRig::account(u"B"_s, EmailProvider::gmail);
    program.connect({office, gmail});
    AccountTraces traces(program, {office, gmail});
    const auto edit = [&change](QJsonObject document) {
        QJsonArray entries = document[u"accounts"_s].toArray();
        if (change == u"left out")
            entries.removeAt(1);
        else
            entries.replace(1, withMember(entries.at(1).toObject(), u"provider"_s, u"Office 365"_s));
        return withMember(document, u"accounts"_s, entries);
    };

    QString told;
    if (how == u"restore") {
        // The backup's store holds everything of both accounts.
        const BackupMetadata made = waitForTask(rig.service->createBackup(BackupType::manual, false));
        waitForTask(rig.service->restoreBackup(rig.withSettings(made, edit), false, false));
        told = program.state().processing()->restoreNotice().value_or(QString());
    } else {
        const ExportData data =
            rig.exporter.importData(bytesOf(edit(JsonReader::parseObject(rig.exporter.exportData()))));
        const ImportedAccounts imported = waitForTask(rig.exporter.applyImport(data, ImportMergeMode::replace));
        told =
            u"The backup's settings were restored.\n"_s + imported.notice(data.skipped, ImportedAccounts::Source::file);
    }

    QCOMPARE(told, u"The backup's settings were restored.\n"_s + notice);
    QStringList listed;
    for (const EmailAccount& account : program.state().accounts()->accounts()) {
        QVERIFY(account.id != gmail.id);
        listed.append(account.email + u" ("_s + enumToString(account.provider) + u')');
    }
    QCOMPARE(listed, listedAfter);
    QCOMPARE(program.storedRefreshToken(gmail.id), std::nullopt);
    QCOMPARE(program.storedRefreshToken(office.id), u"refresh-A"_s);
    const QStringList expected{u"import record A"_s,
                               u"listed sender a@news.example"_s,
                               u"listed sender shared@news.example"_s,
                               u"loaded mA@A"_s,
                               u"loaded sA@A"_s,
                               u"loaded task mA"_s,
                               u"mail mA@A"_s,
                               u"mail sA@A"_s,
                               u"offered run mA of 1"_s,
                               u"offered run mA+mB of 1"_s,
                               u"run mA of 1"_s,
                               u"run mA+mB of 1"_s,
                               u"sender a@news.example"_s,
                               u"sender shared@news.example"_s,
                               u"sync record A"_s,
                               u"task mA"_s};
    QCOMPARE(traces.left(), expected);
    // Nothing is left to finish at the next start.
    QVERIFY(program.removal.notedRemovals().isEmpty());
    QVERIFY(!program.settings.contains(AccountRemoval::notedRemovalsKey.toString()));
}

void TestDataExportService::theNoticeSaysWhatBecameOfEachAccount_data()
{
    QTest::addColumn<ImportMergeMode>("mode");
    // Addresses: the accounts listed now, the document's entries that were
    // read, those that could not be read ("" for one without an address),
    // and its shared mailboxes signed in with their own address.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<QStringList>("sharedAsThemselves");
    QTest::addColumn<int>("unreadableCategories");
    QTest::addColumn<QString>("notice");

    const QString mark = u"\n   \u2022\u00A0"_s;
    QTest::addRow("nothing to tell") << ImportMergeMode::replace << QStringList{u"a@x.example"_s}
                                     << QStringList{u"a@x.example"_s} << QStringList() << QStringList() << 0
                                     << QString();
    QTest::addRow("one account not in the document")
        << ImportMergeMode::replace << QStringList{u"a@x.example"_s, u"team-inbox@x.example"_s}
        << QStringList{u"a@x.example"_s} << QStringList() << QStringList() << 0
        << u"Removed with its mail, tasks and sign-in, as the backup does not hold it:"_s + mark
               + u"team-inbox@x.example (Office 365)"_s;
    QTest::addRow("every kind, one point a line")
        << ImportMergeMode::replace
        << QStringList{u"a@x.example"_s, u"b@x.example"_s, u"c@x.example"_s, u"d@x.example"_s}
        << QStringList{u"a@x.example"_s} << QStringList{u"d@x.example"_s, u"e@x.example"_s, u"f@x.example"_s}
        << QStringList{u"g@x.example"_s} << 2
        << u"Removed with their mail, tasks and sign-ins, as the backup does not hold them:"_s + mark
               + u"b@x.example (Office 365)"_s + mark + u"c@x.example (Office 365)"_s
               + u"\nKept as it was, as the backup's details of it could not be read:"_s + mark
               + u"d@x.example (Office 365)"_s + u"\nNot restored, as their details in the backup could not be read:"_s
               + mark + u"e@x.example"_s + mark + u"f@x.example"_s
               + u"\nLeft out, as a shared mailbox signed in with its own address:"_s + mark + u"g@x.example"_s
               + u"\nLeft out because they could not be read: 2 categories."_s;
    // Without an address an entry may be any account: a replace keeps them all.
    QTest::addRow("an entry without an address")
        << ImportMergeMode::replace << QStringList{u"a@x.example"_s, u"b@x.example"_s} << QStringList()
        << QStringList{QString()} << QStringList() << 0
        << u"Kept as they were, as the backup's details of them could not be read:"_s + mark
               + u"a@x.example (Office 365)"_s + mark + u"b@x.example (Office 365)"_s
               + u"\nNot restored, as its details in the backup could not be read:"_s + mark
               + u"1 account whose address could not be read"_s;
    QTest::addRow("a merge, unreadable entries of an account here and of others")
        << ImportMergeMode::merge << QStringList{u"a@x.example"_s} << QStringList()
        << QStringList{u"a@x.example"_s, u"c@x.example"_s, QString(), QString()} << QStringList() << 0
        << u"Kept as it was, as the file's details of it could not be read:"_s + mark + u"a@x.example (Office 365)"_s
               + u"\nNot imported, as their details in the file could not be read:"_s + mark + u"c@x.example"_s + mark
               + u"2 accounts whose addresses could not be read"_s;
}

// The notice of an import or a restore says what became of the user's
// accounts, one point a line and each account on a line of its own, and of
// the other lists' entries; nothing of the document's entries as such.
void TestDataExportService::theNoticeSaysWhatBecameOfEachAccount()
{
    QFETCH(ImportMergeMode, mode);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, unreadable);
    QFETCH(QStringList, sharedAsThemselves);
    QFETCH(int, unreadableCategories);
    QList<EmailAccount> accounts;
    for (const QString& address : std::as_const(listed))
        accounts.append(account(QUuid::createUuidV5(QUuid(), address), address));
    ExportData data;
    for (const QString& address : std::as_const(entries))
        data.accounts.append({.email = address, .displayName = address});
    for (const QString& address : std::as_const(sharedAsThemselves))
        data.accounts.append({.email = address, .loginEmail = address, .displayName = address});
    int position = int(data.accounts.size());
    for (const QString& address : std::as_const(unreadable))
        data.skipped.accounts.append(
            {.position = ++position, .email = address.isEmpty() ? std::nullopt : std::optional(address)});
    data.skipped.categories = unreadableCategories;

    const ImportedAccounts imported = ImportedAccounts::resolve(data, accounts, mode);

    const auto source = mode == ImportMergeMode::replace ? ImportedAccounts::Source::backup
                                                         : ImportedAccounts::Source::file;
    QTEST(imported.notice(data.skipped, source), "notice");
}

QM_TEST_MAIN(TestDataExportService)

} // namespace tst_dataexportservice
#include "tst_dataexportservice.moc"
