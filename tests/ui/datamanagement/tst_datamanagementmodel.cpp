#include "TestMain.h"

#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "helpers/FileDialogDriver.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "models/CategoryLearning.h"
#include "models/CustomLabel.h"
#include "models/EmailAccount.h"
#include "models/PreferredSender.h"
#include "platform/FileDialogService.h"
#include "platform/SettingsStore.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/data/ExportData.h"
#include "services/llm/LLMProviderType.h"
#include "services/store/DatabaseService.h"
#include "services/store/PersistentContainer.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/datamanagement/DataManagementModel.h"
#include "ui/datamanagement/DataManagementTexts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace tst_datamanagementmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QUuid workId = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);
const QUuid homeId = QUuid::fromString(u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C"_s);

EmailAccount workAccount()
{
    return {.id = workId,
            .email = u"ada@contoso.example"_s,
            .provider = EmailProvider::office365,
            .displayName = u"Work"_s,
            .isAuthenticated = true,
            .accessToken = u"access-1"_s,
            .refreshToken = u"refresh-1"_s,
            .tokenExpiry = TestAppContext::start.addSecs(3600)};
}

EmailAccount homeAccount()
{
    EmailAccount account = workAccount();
    account.id = homeId;
    account.email = u"ada@gmail.example"_s;
    account.provider = EmailProvider::gmail;
    account.displayName = u"Home"_s;
    return account;
}

LearnedExample example(const QString& subject, bool manual)
{
    return {.subject = subject,
            .from = u"someone@example.com"_s,
            .bodySnippet = u"Hello"_s,
            .timestamp = TestAppContext::start.addDays(-2),
            .isManualCorrection = manual};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The Data tab over the program's whole graph on its fakes: the real store,
// settings in a temporary folder, Graph and Gmail on 127.0.0.1.
struct Tab
{
    Tab()
        : model(DataManagementModel::Dependencies{state(), ctx.context().dataExportService(),
                                                  ctx.context().labelImportService(), ctx.context().databaseService(),
                                                  ctx.context().fileDialogs(), ctx.clock.clock()})
    {
    }

    [[nodiscard]] AppState& state() { return ctx.context().appState(); }
    [[nodiscard]] Preferences& preferences() { return *state().preferences(); }
    [[nodiscard]] DatabaseService& db() { return ctx.context().databaseService(); }
    [[nodiscard]] QByteArray exported() { return ctx.context().dataExportService().exportData(); }
    void exec(const QString& sql) { db().persistentContainer().connection().execute(sql); }

    // Categories, learning for two of them with one manual correction,
    // instructions, a label, a sender and, when asked, two accounts.
    void fill(bool withAccounts)
    {
        QList<EmailCategory> categories = preferences().categories();
        categories.append({QUuid::fromString(u"11111111-2222-4333-8444-555555555555"_s), u"Receipts"_s, u"Shop mail"_s,
                           u"#FF9500"_s});
        preferences().setCategories(categories);
        CategoryLearning learning;
        learning.examples.insert(u"Work"_s, {example(u"Build failed"_s, true), example(u"Standup"_s, false)});
        learning.examples.insert(u"Receipts"_s, {example(u"Your order"_s, false)});
        preferences().setCategoryLearning(learning);
        preferences().setCustomInstructions({u"Bank mail is Finance"_s, u"Invoices go to Work"_s});
        preferences().setCustomLabels({{QUuid::fromString(u"22222222-2222-4333-8444-555555555555"_s),
                                        u"Taxes"_s,
                                        CustomLabel::LabelCategory::financial,
                                        {0.1, 0.2, 0.3, 1.0},
                                        u"tag"_s}});
        preferences().setPreferredSenders(
            {{QUuid::fromString(u"33333333-2222-4333-8444-555555555555"_s), u"news@example.com"_s, u"News"_s,
              std::nullopt, TestAppContext::start.addDays(-3)}});
        if (withAccounts)
            state().accounts()->setAccounts({workAccount(), homeAccount()});
        state().saveSettings();
    }

    // `surplus` extra copies of stored messages of one account.
    void storeWithDuplicates(int surplus)
    {
        db().saveBatch({StoreFixture::email(u"a"_s, workId), StoreFixture::email(u"b"_s, workId),
                        StoreFixture::email(u"a"_s, homeId)});
        StoreFixture::allowDuplicateRows(db().persistentContainer().connection());
        for (int copy = 0; copy < surplus; ++copy)
            exec(u"INSERT INTO EmailEntity SELECT * FROM EmailEntity WHERE id = '%1' AND rowid = "
                 u"(SELECT min(rowid) FROM EmailEntity WHERE id = '%1')"_s.arg(copy % 2 == 0 ? u"a"_s : u"b"_s));
    }

    [[nodiscard]] qint64 storedRows()
    {
        SqliteStatement count = db().persistentContainer().connection().prepare(u"SELECT count(*) FROM EmailEntity"_s);
        count.step();
        return count.integer(0);
    }

    TestAppContext ctx;
    DataManagementModel model;
};

} // namespace

class TestDataManagementModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void summaryFollowsTheState();
    void accountChoicesFollowTheAccounts();
    void exportWritesTheStateOfTheMomentOfSaving();
    void exportAndImportGoThroughTheFileDialog();
    void failedExportLeavesNoFile();
    void unreadableImportChangesNothing_data();
    void unreadableImportChangesNothing();
    void importSummaries_data();
    void importSummaries();
    void exportReplaceImportExportGivesTheSameBytes();
    void recoveryReportsWhatTheMailboxHolds_data();
    void recoveryReportsWhatTheMailboxHolds();
    void recoveryIsGuarded();
    void duplicates_data();
    void duplicates();
    void duplicateRemovalOutlivesTheTab();
    void failedDuplicateCountShowsZero();
    void maintenanceActions();
};

void TestDataManagementModel::texts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    using namespace DataManagementTexts;
    LabelImportService::ImportResult tenLines{2, 1, {SecondaryLabel::finance, SecondaryLabel::travel}, {u"Foo"_s}};
    QTest::addRow("recovery, every part") << recoveryMessage(tenLines)
                                          << u"Recovery complete!\n"
                                             u"\n"
                                             u"✅ 2 categories imported\n"
                                             u"⏭️ 1 category already exists (skipped)\n"
                                             u"🏷️ 2 secondary labels found:\n"
                                             u"   • Finance\n"
                                             u"   • Travel\n"
                                             u"\n"
                                             u"⚠️ 1 unknown label found (not imported):\n"
                                             u"   • Foo"_s;
    QTest::addRow("recovery, skipped only")
        << recoveryMessage({0, 2, {}, {}})
        << u"Recovery complete!\n\n✅ 0 categories imported\n⏭️ 2 categories already exist (skipped)\n"_s;
    QTest::addRow("recovery, one of each")
        << recoveryMessage({1, 0, {SecondaryLabel::finance}, {u"Foo"_s, u"Bar"_s}})
        << u"Recovery complete!\n\n✅ 1 category imported\n🏷️ 1 secondary label found:\n   • Finance\n\n"
           u"⚠️ 2 unknown labels found (not imported):\n   • Foo\n   • Bar"_s;
    QTest::addRow("recovery, only secondary labels")
        << recoveryMessage({0, 0, {SecondaryLabel::finance}, {u"Foo"_s}})
        << u"No Quillmarsh labels found on this account.\n\nMake sure you've processed emails with Quillmarsh before."_s;
    QTest::addRow("remove 1") << removeDuplicatesLabel(1) << u"Remove 1 Duplicate"_s;
    QTest::addRow("remove 2") << removeDuplicatesLabel(2) << u"Remove 2 Duplicates"_s;
    QTest::addRow("removed 0") << removedDuplicates(0) << u"Removed 0 duplicate emails."_s;
    QTest::addRow("removed 1") << removedDuplicates(1) << u"Removed 1 duplicate email."_s;
    QTest::addRow("removed 4") << removedDuplicates(4) << u"Removed 4 duplicate emails."_s;
    QTest::addRow("exported") << exported(u"/home/ada/Backups/Quillmarsh-Backup-2025-03-07-0905.json"_s)
                              << u"Data exported successfully to:\nQuillmarsh-Backup-2025-03-07-0905.json"_s;
    QTest::addRow("file name") << suggestedFileName(QDateTime(QDate(2025, 3, 7), QTime(9, 5)))
                               << u"Quillmarsh-Backup-2025-03-07-0905.json"_s;
}

void TestDataManagementModel::texts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestDataManagementModel::summaryFollowsTheState()
{
    Tab tab;
    QSignalSpy changed(&tab.model, &DataManagementModel::summaryChanged);
    const auto values = [&tab] {
        QStringList values;
        for (const QVariant& row : tab.model.summaryRows())
            values.append(row.toMap().value(u"label"_s).toString() + u"="_s + row.toMap().value(u"value"_s).toString()
                          + u"/"_s + row.toMap().value(u"tone"_s).toString());
        return values;
    };
    const qsizetype categories = tab.preferences().categories().size();
    QCOMPARE(values().at(3), u"Manual Corrections=0/secondary"_s);
    QCOMPARE(values().at(7), u"LLM Settings=Ollama/primary"_s);

    tab.fill(true);
    QVERIFY(changed.count() >= 6);
    QCOMPARE(values(),
             (QStringList{u"Categories=%1/primary"_s.arg(categories + 1), u"Learned Examples=2 categories/primary"_s,
                          u"Total Examples=3/primary"_s, u"Manual Corrections=1/green"_s, u"Accounts=2/primary"_s,
                          u"Custom Labels=1/primary"_s, u"Preferred Senders=1/primary"_s,
                          u"LLM Settings=Ollama/primary"_s, u"Custom Instructions=2/primary"_s}));

    CategoryLearning one;
    one.examples.insert(u"Work"_s, {example(u"Standup"_s, false)});
    tab.preferences().setCategoryLearning(one);
    tab.preferences().setLlmProviderType(LLMProviderType::gemini);
    QCOMPARE(values().at(1), u"Learned Examples=1 category/primary"_s);
    QCOMPARE(values().at(7), u"LLM Settings=Gemini/primary"_s);

    // Each count is the export's own, at any moment.
    const QJsonObject document = QJsonDocument::fromJson(tab.exported()).object();
    const QStringList counted{
        u"Categories=%1"_s.arg(document.value(u"categories"_s).toArray().size()),
        u"Accounts=%1"_s.arg(document.value(u"accounts"_s).toArray().size()),
        u"Custom Labels=%1"_s.arg(document.value(u"customLabels"_s).toArray().size()),
        u"Preferred Senders=%1"_s.arg(document.value(u"preferredSenders"_s).toArray().size()),
        u"Custom Instructions=%1"_s.arg(document.value(u"globalCustomInstructions"_s).toArray().size())};
    for (const QString& count : counted)
        QVERIFY2(values().contains(count + u"/primary"_s), qPrintable(count));
}

void TestDataManagementModel::accountChoicesFollowTheAccounts()
{
    Tab tab;
    QVERIFY(!tab.model.hasAccounts());
    QCOMPARE(tab.model.accountChoices(), QStringList{u"Select Account"_s});

    tab.state().accounts()->setAccounts({workAccount(), homeAccount()});
    QVERIFY(tab.model.hasAccounts());
    QCOMPARE(tab.model.accountChoices(), (QStringList{u"Select Account"_s, u"Work (Office 365)"_s, u"Home (Gmail)"_s}));
    QCOMPARE(tab.model.selectedAccountIndex(), 0);
    tab.model.setSelectedAccountIndex(2);
    QCOMPARE(tab.model.selectedAccountIndex(), 2);

    // The chosen account keeps its choice when the list moves, and loses it
    // when it leaves.
    tab.state().accounts()->setAccounts({homeAccount(), workAccount()});
    QCOMPARE(tab.model.selectedAccountIndex(), 1);
    tab.state().accounts()->setAccounts({workAccount()});
    QCOMPARE(tab.model.selectedAccountIndex(), 0);
    tab.state().accounts()->setAccounts({workAccount(), homeAccount()});
    QCOMPARE(tab.model.selectedAccountIndex(), 0);
}

void TestDataManagementModel::exportWritesTheStateOfTheMomentOfSaving()
{
    Tab tab;
    QTemporaryDir folder;
    const QString path = folder.filePath(tab.model.suggestedFileName());
    QCOMPARE(QFileInfo(path).fileName(),
             u"Quillmarsh-Backup-"_s + TestAppContext::start.toLocalTime().toString(u"yyyy-MM-dd-HHmm"_s) + u".json"_s);

    // The tab was open before the state changed; the file holds the change.
    tab.fill(true);
    tab.model.exportTo(path);
    QVERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.alertMessage(), u"Data exported successfully to:\n"_s + QFileInfo(path).fileName());
    QCOMPARE(readAll(path), tab.exported());
    QVERIFY(readAll(path).contains("Receipts"));
    QVERIFY(!readAll(path).contains("refresh-1"));

    // A second export over the file replaces it whole.
    tab.model.dismissAlert();
    tab.preferences().setCustomInstructions({});
    tab.model.exportTo(path);
    QVERIFY(tab.model.showingAlert());
    QCOMPARE(readAll(path), tab.exported());
    QVERIFY(!readAll(path).contains("Bank mail"));
}

// The save dialog offers the dated name in the documents folder; the user
// saves it elsewhere, and opens it again through the open dialog.
void TestDataManagementModel::exportAndImportGoThroughTheFileDialog()
{
    Tab tab;
    tab.fill(false);
    QTemporaryDir folder;
    const QString name = tab.model.suggestedFileName();
    tab.model.chooseExportFile(nullptr);
    QFileDialog* save = FileDialogDriver::shown();
    QVERIFY(save);
    QCOMPARE(save->windowTitle(), u"Export Data"_s);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(QDir(save->directory()).canonicalPath(), QDir(FileDialogService::defaultFolder()).canonicalPath());
    QCOMPARE(FileDialogDriver::nameField(*save)->text(), name);
    save->setDirectory(folder.path());
    FileDialogDriver::pressReturn(*save);
    QTRY_VERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.alertMessage(), u"Data exported successfully to:\n"_s + name);
    QCOMPARE(readAll(folder.filePath(name)), tab.exported());

    tab.model.dismissAlert();
    tab.preferences().setCustomInstructions({});
    tab.model.chooseImportFile(nullptr);
    QFileDialog* open = FileDialogDriver::shown();
    QVERIFY(open);
    QCOMPARE(open->windowTitle(), u"Import Data"_s);
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(open->nameFilters(), QStringList{u"JSON files (*.json)"_s});
    open->setDirectory(folder.path());
    FileDialogDriver::enter(*open, name);
    QTRY_VERIFY(tab.model.showingAlert());
    QVERIFY2(tab.model.alertMessage().startsWith(u"Data merged successfully"_s), qPrintable(tab.model.alertMessage()));
    QCOMPARE(tab.preferences().customInstructions(),
             QStringList({u"Bank mail is Finance"_s, u"Invoices go to Work"_s}));
}

void TestDataManagementModel::failedExportLeavesNoFile()
{
    Tab tab;
    QTemporaryDir folder;
    // A regular file where a folder should be: refused also to root.
    QVERIFY(write(folder.filePath(u"plain"_s), "x"));
    const QString path = folder.filePath(u"plain/export.json"_s);

    tab.model.exportTo(path);
    QVERIFY(tab.model.showingAlert());
    QVERIFY2(tab.model.alertMessage().startsWith(u"Export failed: "_s), qPrintable(tab.model.alertMessage()));
    QVERIFY(tab.model.alertMessage().size() > u"Export failed: "_s.size());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"plain"_s});
}

void TestDataManagementModel::unreadableImportChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");

    QTest::addRow("not JSON") << QByteArray("hello, this is not a document") << qint64(0) << QString();
    QTest::addRow("another JSON document") << QByteArray(R"({"name":"a calendar"})") << qint64(0) << QString();
    QTest::addRow("over 50 MB") << QByteArray() << DataExportService::maxImportFileBytes + 1 << QString();
    QTest::addRow("missing file") << QByteArray() << qint64(-1) << QString();
}

void TestDataManagementModel::unreadableImportChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);

    Tab tab;
    tab.fill(true);
    const QByteArray before = tab.exported();
    const QByteArray stored = readAll(tab.ctx.configFolder() + u"/preferences.json"_s);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"import.json"_s);
    if (size >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        if (size > 0)
            QVERIFY(file.resize(size));
    }

    tab.model.setImportMergeMode(ImportMergeMode::replace);
    tab.model.importFrom(path);
    QVERIFY(tab.model.showingAlert());
    QVERIFY2(tab.model.alertMessage().startsWith(u"Import failed: "_s), qPrintable(tab.model.alertMessage()));
    QVERIFY(tab.model.alertMessage().size() > u"Import failed: "_s.size());
    QCoreApplication::processEvents();
    QCOMPARE(tab.exported(), before);
    QCOMPARE(readAll(tab.ctx.configFolder() + u"/preferences.json"_s), stored);
}

void TestDataManagementModel::importSummaries_data()
{
    QTest::addColumn<ImportMergeMode>("mode");
    QTest::addColumn<bool>("withAccounts");
    QTest::addColumn<bool>("unreadableAccount");
    QTest::addColumn<QList<EmailAccount>>("listed");
    QTest::addColumn<QString>("expected");

    const auto lists = [](int categories, const QString& accounts) {
        return u"Imported:\n- %1 categories\n- %2\n- 1 custom label\n- 1 preferred sender\n"
               u"- 2 custom instructions\n- LLM settings (ollama)\n- Email fetch settings\n"_s.arg(categories)
                   .arg(accounts);
    };
    const auto signIn = [](const QString& addresses) {
        return u"\n⚠️ Accounts imported but need re-authentication: "_s + addresses
               + u".\nGo to Settings → Accounts to authenticate."_s;
    };
    const QString both = signIn(u"ada@contoso.example, ada@gmail.example"_s);
    // Every category of the document counts, also those that exist already.
    const QString skipped =
        u"\n\n⚠️ Kept as it was, as the file's details of it could not be read:\n   \u2022\u00A0ada@gmail.example (Gmail)"_s;
    const QList<EmailAccount> none;
    const QList<EmailAccount> signedIn{workAccount(), homeAccount()};
    for (const ImportMergeMode mode : {ImportMergeMode::merge, ImportMergeMode::replace}) {
        const bool merge = mode == ImportMergeMode::merge;
        const char* name = merge ? "merge" : "replace";
        const QString done = merge ? u"Data merged successfully!\n\n"_s : u"Data replaced successfully!\n\n"_s;
        QTest::addRow("%s, no accounts", name) << mode << false << false << none << done + lists(-1, u"0 accounts"_s);
        QTest::addRow("%s, accounts new here", name)
            << mode << true << false << none << done + lists(-1, u"2 accounts"_s) + both;
        // Accounts signed in on this machine stay so: nobody is told otherwise.
        QTest::addRow("%s, accounts signed in here", name)
            << mode << true << false << signedIn << done + lists(-1, u"2 accounts"_s);
        QTest::addRow("%s, one account signed in here", name)
            << mode << true << false << QList{workAccount()}
            << done + lists(-1, u"2 accounts"_s) + signIn(u"ada@gmail.example"_s);
        // The Gmail entry names a provider the program does not know: the
        // user is told, and the Gmail account already connected stays.
        QTest::addRow("%s, an unreadable account", name)
            << mode << true << true << QList{homeAccount()}
            << done + lists(-1, u"1 account"_s) + signIn(u"ada@contoso.example"_s) + skipped;
    }
}

void TestDataManagementModel::importSummaries()
{
    QFETCH(ImportMergeMode, mode);
    QFETCH(bool, withAccounts);
    QFETCH(bool, unreadableAccount);
    QFETCH(QList<EmailAccount>, listed);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"export.json"_s);
    qsizetype categories = 0;
    {
        Tab source;
        source.fill(withAccounts);
        categories = source.preferences().categories().size();
        QJsonObject document = JsonReader::parseObject(source.exported());
        if (unreadableAccount) {
            QJsonArray accounts = document[u"accounts"_s].toArray();
            for (qsizetype index = 0; index < accounts.size(); ++index) {
                QJsonObject entry = accounts.at(index).toObject();
                if (entry[u"email"_s] == homeAccount().email)
                    entry.insert(u"provider"_s, u"imap"_s);
                accounts.replace(index, entry);
            }
            document.insert(u"accounts"_s, accounts);
        }
        QVERIFY(write(path, QJsonDocument(document).toJson()));
    }
    expected.replace(u"- -1 categories"_s, u"- %1 categories"_s.arg(categories));

    Tab tab;
    tab.state().accounts()->setAccounts(listed);
    tab.model.setImportMergeMode(mode);
    QSignalSpy finished(&tab.model, &DataManagementModel::actionFinished);
    tab.model.importFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);
    QVERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.alertMessage(), expected);
    QCOMPARE(tab.state().accounts()->accounts().size(), withAccounts ? 2 : 0);
    // An account signed in here keeps its sign-in.
    for (const EmailAccount& account : listed)
        QVERIFY(tab.state().accounts()->accounts().contains(account));
    QCOMPARE(tab.preferences().customInstructions().size(), 2);
}

void TestDataManagementModel::exportReplaceImportExportGivesTheSameBytes()
{
    QTemporaryDir folder;
    const QString first = folder.filePath(u"first.json"_s);
    const QString second = folder.filePath(u"second.json"_s);
    {
        Tab source;
        source.fill(true);
        source.model.exportTo(first);
        QVERIFY(QFileInfo::exists(first));
    }
    Tab fresh;
    fresh.model.setReplaceOnImport(true);
    QSignalSpy finished(&fresh.model, &DataManagementModel::actionFinished);
    fresh.model.importFrom(first);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);
    fresh.model.exportTo(second);
    QCOMPARE(fresh.model.alertMessage(), u"Data exported successfully to:\nsecond.json"_s);
    QCOMPARE(readAll(second), readAll(first));
}

void TestDataManagementModel::recoveryReportsWhatTheMailboxHolds_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("expected");

    QTest::addRow("ten lines")
        << QStringList{u"Quillmarsh-Travel Plans"_s,
                       u"Quillmarsh-Hobby"_s,
                       u"Quillmarsh-Work"_s,
                       u"QM-Finance"_s,
                       u"QM-Travel"_s,
                       u"QM-Foo"_s,
                       u"INBOX"_s}
        << u"Recovery complete!\n\n✅ 2 categories imported\n⏭️ 1 category already exists "
           u"(skipped)\n🏷️ 2 secondary labels found:\n   • Finance\n   • Travel\n\n⚠️ 1 "
           u"unknown label found (not imported):\n   • Foo"_s;
    QTest::addRow("only secondary labels")
        << QStringList{u"QM-Finance"_s, u"INBOX"_s}
        << u"No Quillmarsh labels found on this account.\n\nMake sure you've processed emails with Quillmarsh before."_s;
    QTest::addRow("skipped only") << QStringList{u"Quillmarsh-Work"_s}
                                  << u"Recovery complete!\n\n✅ 0 categories imported\n⏭️ 1 category already "
                                     u"exists (skipped)\n"_s;
}

void TestDataManagementModel::recoveryReportsWhatTheMailboxHolds()
{
    QFETCH(QStringList, labels);
    QFETCH(QString, expected);

    Tab tab;
    tab.preferences().setCategories({{QUuid::createUuid(), u"Work"_s, u"Mine"_s, u"#123456"_s}});
    for (const QString& name : labels)
        tab.ctx.gmail.addLabel(name.toUpper().remove(u' '), name);
    tab.state().accounts()->setAccounts({workAccount(), homeAccount()});
    tab.model.setSelectedAccountIndex(2);

    QSignalSpy finished(&tab.model, &DataManagementModel::actionFinished);
    tab.model.recoverLabelsFromProvider();
    QVERIFY(tab.model.isImportingLabels());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);
    QVERIFY(!tab.model.isImportingLabels());
    QVERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.alertMessage(), expected);
    QCOMPARE(tab.model.alertMessage().count(u'\n') + 1, expected.count(u'\n') + 1);
}

void TestDataManagementModel::recoveryIsGuarded()
{
    Tab tab;
    tab.ctx.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"c1"_s, u"Quillmarsh-Travel"_s)});
    tab.state().accounts()->setAccounts({workAccount()});
    const auto listings = [&tab] {
        static const QRegularExpression listing(u"^"_s + FakeGraphServer::masterCategoriesPathPattern.toString()
                                                + u"$"_s);
        qsizetype count = 0;
        for (const RecordedRequest& request : tab.ctx.graph.http().requests())
            count += listing.match(request.path).hasMatch() ? 1 : 0;
        return count;
    };

    // No account chosen: nothing starts.
    tab.model.recoverLabelsFromProvider();
    QVERIFY(!tab.model.isImportingLabels());
    QCoreApplication::processEvents();
    QCOMPARE(listings(), 0);

    // A second press while one runs does nothing.
    tab.model.setSelectedAccountIndex(1);
    QSignalSpy finished(&tab.model, &DataManagementModel::actionFinished);
    tab.model.recoverLabelsFromProvider();
    tab.model.recoverLabelsFromProvider();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(listings(), 1);
    QVERIFY(tab.model.alertMessage().startsWith(u"Recovery complete!\n\n✅ 1 category imported\n"_s));

    // A failure ends in its own alert, and the button is free again.
    tab.model.dismissAlert();
    tab.ctx.graph.failRequest(FakeGraphServer::masterCategoriesPathPattern.toString(), 1,
                              FakeGraphServer::error(503, u"ServiceUnavailable"_s, u"The service is unavailable"_s),
                              "GET", 3);
    tab.model.recoverLabelsFromProvider();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20'000);
    QVERIFY(!tab.model.isImportingLabels());
    QVERIFY2(tab.model.alertMessage().startsWith(u"Recovery failed: "_s), qPrintable(tab.model.alertMessage()));
}

void TestDataManagementModel::duplicates_data()
{
    QTest::addColumn<int>("surplus");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("removed");

    QTest::addRow("0") << 0 << QString() << QString();
    QTest::addRow("1") << 1 << u"Remove 1 Duplicate"_s << u"Removed 1 duplicate email."_s;
    QTest::addRow("2") << 2 << u"Remove 2 Duplicates"_s << u"Removed 2 duplicate emails."_s;
    QTest::addRow("4") << 4 << u"Remove 4 Duplicates"_s << u"Removed 4 duplicate emails."_s;
}

void TestDataManagementModel::duplicates()
{
    QFETCH(int, surplus);
    QFETCH(QString, label);
    QFETCH(QString, removed);

    Tab tab;
    tab.state().accounts()->setAccounts({workAccount(), homeAccount()});
    tab.storeWithDuplicates(surplus);
    QCOMPARE(tab.storedRows(), 3 + surplus);

    // Before the first count, a removal does nothing.
    QVERIFY(!tab.model.duplicateCountKnown());
    tab.model.removeDuplicateEmails();
    QVERIFY(!tab.model.isDeduplicating());
    QCOMPARE(tab.storedRows(), 3 + surplus);

    tab.model.loadDuplicateCount();
    QTRY_VERIFY(tab.model.duplicateCountKnown());
    QCOMPARE(tab.model.duplicateEmailRows(), surplus);
    if (surplus == 0) {
        tab.model.removeDuplicateEmails();
        QVERIFY(!tab.model.isDeduplicating());
        QVERIFY(!tab.model.showingAlert());
        return;
    }
    QCOMPARE(tab.model.removeDuplicatesText(), label);

    QSignalSpy finished(&tab.model, &DataManagementModel::actionFinished);
    tab.model.removeDuplicateEmails();
    QVERIFY(tab.model.isDeduplicating());
    // The button is disabled meanwhile; a press that still arrives is ignored.
    tab.model.removeDuplicateEmails();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!tab.model.isDeduplicating());
    QCOMPARE(tab.model.alertMessage(), removed);
    QCOMPARE(tab.model.duplicateEmailRows(), 0);
    // One row per (message, account): the message shared by two accounts stays twice.
    QCOMPARE(tab.storedRows(), 3);
    QCOMPARE(tab.state().mail()->emails().size(), 3);
}

// The settings window closes while the store removes the copies on its
// worker: the mail is still read again from the store.
void TestDataManagementModel::duplicateRemovalOutlivesTheTab()
{
    Tab tab;
    tab.state().accounts()->setAccounts({workAccount(), homeAccount()});
    tab.storeWithDuplicates(2);
    auto closing = std::make_unique<DataManagementModel>(DataManagementModel::Dependencies{
        tab.state(), tab.ctx.context().dataExportService(), tab.ctx.context().labelImportService(), tab.db(),
        tab.ctx.context().fileDialogs(), tab.ctx.clock.clock()});
    closing->loadDuplicateCount();
    QTRY_COMPARE(closing->duplicateEmailRows(), 2);

    closing->removeDuplicateEmails();
    closing.reset();

    QTRY_COMPARE(tab.state().mail()->emails().size(), 3);
    QCOMPARE(tab.storedRows(), 3);
}

void TestDataManagementModel::failedDuplicateCountShowsZero()
{
    Tab tab;
    tab.exec(u"ALTER TABLE EmailEntity RENAME TO EmailEntityGone"_s);
    const LogCapture log;
    tab.model.loadDuplicateCount();
    QTRY_VERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.duplicateEmailRows(), 0);
    QVERIFY2(tab.model.alertMessage().startsWith(u"Failed to load duplicate email count: "_s),
             qPrintable(tab.model.alertMessage()));
    QCOMPARE(log.messagesStartingWith(u"Error loading duplicate email count: "_s, u"general"_s).size(), 1);
}

void TestDataManagementModel::maintenanceActions()
{
    Tab tab;
    tab.fill(true);
    MailState& mail = *tab.state().mail();
    Email loaded = StoreFixture::email(u"a"_s, workId);
    loaded.category = u"Work"_s;
    mail.setEmails({loaded});
    mail.setCategorizedEmails({{EmailKey{u"a"_s, workId}, loaded}});
    mail.setProcessedEmailIds({u"a"_s, u"b"_s});
    const CategoryLearning learning = tab.preferences().categoryLearning();
    const QList<EmailCategory> categories = tab.preferences().categories();

    tab.model.forceRecategorizeAll();
    QVERIFY(tab.model.showingAlert());
    QCOMPARE(tab.model.alertMessage(),
             u"Email cache cleared. Next sync will re-categorize all emails using your current learning data (1 "
             u"manual correction).\n\nClick Sync to recategorize with improved prompts/models."_s);
    QVERIFY(mail.emails().isEmpty());
    QVERIFY(mail.categorizedEmails().isEmpty());
    QVERIFY(mail.processedEmailIds().isEmpty());
    QCOMPARE(tab.preferences().categoryLearning(), learning);
    QCOMPARE(tab.preferences().categories(), categories);

    // No confirmation and no guard: each press runs in full.
    mail.setProcessedEmailIds({u"c"_s});
    tab.model.dismissAlert();
    tab.model.clearProcessedIds();
    tab.model.clearProcessedIds();
    QCOMPARE(tab.model.alertMessage(), u"Processed email history cleared. Emails can now be re-processed."_s);
    QVERIFY(mail.processedEmailIds().isEmpty());

    tab.model.resetLearning();
    QCOMPARE(tab.model.alertMessage(), u"Learning data has been reset"_s);
    QCOMPARE(tab.preferences().categoryLearning().getTotalManualCorrections(), 0);
    QVERIFY(tab.preferences().categoryLearning().examples.isEmpty());
    QCOMPARE(tab.preferences().categories(), categories);
}

QM_TEST_GUI_MAIN(TestDataManagementModel)

} // namespace tst_datamanagementmodel
#include "tst_datamanagementmodel.moc"
