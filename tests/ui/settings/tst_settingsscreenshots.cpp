#include "JsonEdit.h"
#include "SettingsWindowFixture.h"
#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "helpers/FileDialogDriver.h"
#include "ui/DeveloperTextShown.h"
#include "ui/PopupState.h"
#include "ui/ScreenshotShard.h"
#include "ui/TextContrast.h"

#include "core/JsonCoding.h"
#include "core/UuidText.h"
#include "fakes/FakeGeminiServer.h"
#include "models/BackupMetadata.h"
#include "models/CategoryLearning.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/backup/BackupManager.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/store/DatabaseService.h"
#include "services/store/PersistentContainer.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/settings/Preferences.h"
#include "store/StoreFixture.h"
#include "ui/ImportQmlModules.h"
#include "ui/backups/BackupSettingsModel.h"
#include "ui/datamanagement/DataManagementModel.h"
#include "ui/diagnostics/DiagnosticsViewModel.h"
#include "ui/editors/CategoriesSettingsModel.h"
#include "ui/modelsettings/GeminiKeySettings.h"
#include "ui/modelsettings/InstructionSettings.h"
#include "ui/modelsettings/LLMSettingsModel.h"
#include "ui/modelsettings/OllamaServerSettings.h"
#include "ui/settings/AccountSetupModel.h"
#include "ui/settings/AccountsPageModel.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace tst_settingsscreenshots {

using namespace Qt::StringLiterals;
using qm::test::SettingsWindowFixture;

namespace {

using Arrange = std::function<void(SettingsWindowFixture&)>;

// The desktop colour scheme the test was started under ("breeze-dark"), if
// one: its rows are the dark ones, drawn in its colours.
QString desktopScheme()
{
    return qEnvironmentVariable("QM_SCREENSHOT_DESKTOP");
}

void nothing(SettingsWindowFixture&) {}

void expandFirstAccount(SettingsWindowFixture& fixture)
{
    fixture.itemsOfType("AccountRow").constFirst()->setProperty("expanded", true);
}

void securityTab(SettingsWindowFixture& fixture)
{
    fixture.showTab(u"security"_s);
}

// The categories tab with the colour dialog open on a new category's colour.
void categoryColor(SettingsWindowFixture& fixture)
{
    fixture.showTab(u"categories"_s);
    QObject* dialog = nullptr;
    QTRY_VERIFY((dialog = fixture.named(u"colorPicker"_s)) != nullptr);
    dialog->setProperty("selectedColor", QColor(0xD9, 0x4F, 0x00));
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());
}

// The categories tab with the summary of a colour sync run over the Office
// 365 account, which succeeds or whose Graph fails.
void categoriesSynced(SettingsWindowFixture& fixture, bool fails)
{
    qm::AppState& state = fixture.rig().context().appState();
    QList<qm::EmailCategory> categories = state.preferences()->categories();
    QVERIFY(categories.size() >= 2);
    categories[0].description = u"Code reviews, build failures and messages from colleagues about projects"_s;
    categories[1].description = u"Family, friends and everything that is not work; appointments, trips, photos, "
                                u"invitations, school letters and the club's weekly news"_s;
    state.preferences()->setCategories(categories);
    qm::EmailAccount office = SettingsWindowFixture::twoAccounts().constFirst();
    office.accessToken = u"access-A"_s;
    office.tokenExpiry = qm::test::TestAppContext::start.addSecs(3600);
    state.accounts()->updateAccount(office);
    if (fails) {
        fixture.rig().graph.failRequest(
            qm::test::FakeGraphServer::masterCategoriesPathPattern.toString(), 1,
            qm::test::FakeGraphServer::error(503, u"ServiceUnavailable"_s, u"The service is unavailable"_s));
    }
    fixture.showTab(u"categories"_s);
    auto* tab = fixture.window()->findChild<qm::CategoriesSettingsModel*>();
    QVERIFY(tab);
    tab->setNewCategoryName(u"Receipts"_s);
    tab->addCategory();
    tab->syncColorsToOutlook();
    QTRY_VERIFY(!tab->syncResult().isEmpty());
}

void openSheet(SettingsWindowFixture& fixture, bool sharedMailbox)
{
    QObject* sheet = fixture.named(u"accountSetupSheet"_s);
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(sheet->property("opened").toBool());
    auto* setup = fixture.window()->findChild<qm::AccountSetupModel*>();
    QVERIFY(setup);
    setup->setShowSharedMailboxField(sharedMailbox);
    if (sharedMailbox)
        setup->setSharedMailboxEmail(u"support@contoso.com"_s);
}

// The browser would not start: Gmail, or the longest form, Office 365 with a
// shared mailbox.
void failSignIn(SettingsWindowFixture& fixture, bool gmail)
{
    fixture.rig().browser().setOpens(false);
    openSheet(fixture, !gmail);
    auto* setup = fixture.window()->findChild<qm::AccountSetupModel*>();
    QVERIFY(setup);
    setup->setGmail(gmail);
    setup->authenticate();
    QTRY_VERIFY(fixture.named(u"setupError"_s)->property("visible").toBool());
}

void askRemoval(SettingsWindowFixture& fixture)
{
    QMetaObject::invokeMethod(fixture.itemsOfType("AccountRow").constFirst(), "removeRequested");
    QTRY_VERIFY(fixture.named(u"removalQuestion"_s)->property("visible").toBool());
}

// The renewal fails at once: this build has no client identifiers.
void failRenewal(SettingsWindowFixture& fixture)
{
    auto* page = fixture.window()->findChild<qm::AccountsPageModel*>();
    QVERIFY(page);
    page->startReauth(qm::json::uuidText(SettingsWindowFixture::twoAccounts().constFirst().id));
    QTRY_VERIFY(fixture.named(u"reauthError"_s)->property("visible").toBool());
}

qm::BackupMetadata listedBackup(int number, qm::BackupType type, const QDateTime& createdAt, qint64 emails)
{
    qm::BackupMetadata backup;
    backup.id = QUuid::fromString(u"7C8F2D9E-0000-4000-8000-%1"_s.arg(number, 12, 10, QLatin1Char('0')));
    backup.filename =
        createdAt.toString(u"yyyy-MM-dd'T'HH-mm-ss"_s) + u"-%1.qmbackup"_s.arg(number, 8, 10, QLatin1Char('0'));
    backup.type = type;
    backup.createdAt = createdAt;
    backup.appVersion = u"1.0"_s;
    backup.emailCount = emails;
    backup.taskCount = emails / 40;
    backup.accountCount = 2;
    backup.fileSize = emails * 5'300;
    return backup;
}

// The backups of the last weeks, newest two hours ago, four of them on the
// 5th of this month; then the Backups tab.
void backupsTab(SettingsWindowFixture& fixture)
{
    qm::BackupManager& manager = fixture.rig().context().backupManager();
    const QDateTime now = fixture.rig().clock.now();
    using qm::BackupType;
    const QList<qm::BackupMetadata> backups{
        listedBackup(1, BackupType::monthly, now.addDays(-38), 1020),
        listedBackup(2, BackupType::weekly, now.addDays(-9), 1180),
        listedBackup(3, BackupType::emergency, now.addDays(-5).addSecs(-6 * 3600), 1190),
        listedBackup(4, BackupType::manual, now.addDays(-5).addSecs(-3 * 3600), 1195),
        listedBackup(5, BackupType::manual, now.addDays(-5).addSecs(-3600), 1201),
        listedBackup(6, BackupType::daily, now.addDays(-5), 1203),
        listedBackup(7, BackupType::daily, now.addDays(-1), 1234),
        listedBackup(8, BackupType::manual, now.addSecs(-2 * 3600), 2500),
    };
    for (const qm::BackupMetadata& backup : backups)
        manager.addBackup(backup);
    fixture.showTab(u"backups"_s);
}

qm::BackupSettingsModel& backups(SettingsWindowFixture& fixture)
{
    auto* model = fixture.window()->findChild<qm::BackupSettingsModel*>();
    Q_ASSERT(model);
    return *model;
}

void backupSelected(SettingsWindowFixture& fixture)
{
    backupsTab(fixture);
    backups(fixture).select(backups(fixture).backups()->idOf(backups(fixture).backups()->backups().at(1)));
}

void backupCalendar(SettingsWindowFixture& fixture)
{
    backupsTab(fixture);
    backups(fixture).setViewMode(qm::BackupSettingsModel::ViewMode::Calendar);
    // The newest of the busy day.
    backups(fixture).select(qm::json::uuidText(listedBackup(6, qm::BackupType::daily, {}, 0).id));
}

void restoreQuestion(SettingsWindowFixture& fixture)
{
    backupsTab(fixture);
    backups(fixture).requestRestore(qm::json::uuidText(listedBackup(7, qm::BackupType::daily, {}, 0).id));
    QTRY_VERIFY(fixture.named(u"restoreConfirmation"_s)->property("opened").toBool());
}

// The archive a restore waits for, while the busy cover shows.
QString heldArchive;

// The restore reads an archive that is a pipe nobody writes to yet: it waits
// there, busy, until the picture is taken (then it fails on an empty file).
void restoring(SettingsWindowFixture& fixture)
{
    backupsTab(fixture);
    const QUuid id = listedBackup(7, qm::BackupType::daily, {}, 0).id;
    qm::BackupManager& manager = fixture.rig().context().backupManager();
    for (const qm::BackupMetadata& backup : manager.loadManifest().backups) {
        if (backup.id == id)
            heldArchive = manager.filePath(backup);
    }
    QVERIFY(QDir().mkpath(QFileInfo(heldArchive).path()));
    QVERIFY(::mkfifo(QFile::encodeName(heldArchive).constData(), 0600) == 0);
    backups(fixture).requestRestore(qm::json::uuidText(id));
    backups(fixture).confirmRestore();
    QTRY_VERIFY(fixture.named(u"restoreOverlay"_s)->property("opened").toBool());
}

// Lets the waiting restore read its archive, and waits for it to end. The
// pipe opens for writing without waiting once the restore has it open for
// reading: a restore that never gets there fails the row, where a plain
// open would wait for it for ever.
void releaseHeldArchive(SettingsWindowFixture& fixture)
{
    if (heldArchive.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(std::exchange(heldArchive, QString()));
    const auto openedAndClosed = [&path] {
        const int pipe = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (pipe >= 0)
            ::close(pipe);
        return pipe >= 0;
    };
    QVERIFY2(QTest::qWaitFor(openedAndClosed, 90'000), "the restore never opened its archive");
    QTRY_VERIFY(!backups(fixture).isRestoring());
}

// The tab on a window as tall as the screen allows, so that a person sees
// all of a long page.
void showTall(SettingsWindowFixture& fixture, const QString& tab)
{
    fixture.window()->resize(fixture.window()->width(), 1150);
    fixture.showTab(tab);
}

// The Data tab once its duplicate count, read on a worker, is in.
void showData(SettingsWindowFixture& fixture)
{
    showTall(fixture, u"data"_s);
    auto* model = fixture.window()->findChild<qm::DataManagementModel*>();
    QVERIFY(model);
    QTRY_VERIFY(model->duplicateCountKnown());
}

qm::LLMSettingsModel& llmSettings(SettingsWindowFixture& fixture)
{
    auto* model = fixture.window()->findChild<qm::LLMSettingsModel*>();
    Q_ASSERT(model);
    return *model;
}

void setInstructions(SettingsWindowFixture& fixture)
{
    qm::Preferences& preferences = *fixture.rig().context().appState().preferences();
    preferences.setCustomInstructions({u"Mail from my bank is Finance, also when it is a newsletter"_s,
                                       u"Anything from @news.example.com is a Newsletter"_s,
                                       u"Invoices from suppliers go to Work"_s});
}

// The local server with two models, its status checked, a test passed, and
// the second rule being edited.
void llmOllama(SettingsWindowFixture& fixture)
{
    fixture.rig().ollama.setModels({{u"llama3.1:8b"_s, 4'920'753'328}, {u"qwen2.5:7b"_s, 4'683'087'332}});
    fixture.rig().ollama.setGenerateReply(u"Work"_s);
    setInstructions(fixture);
    showTall(fixture, u"llm"_s);
    qm::OllamaServerSettings& server = *llmSettings(fixture).server();
    QTRY_COMPARE(server.modelView(), qm::OllamaServerSettings::ModelView::Picker);
    server.checkOllamaStatus();
    server.testModel();
    QTRY_VERIFY(!server.isCheckingOllama() && !server.isTestingModel());
    llmSettings(fixture).instructions()->startEdit(1);
}

// The chosen model is not installed on the server: the model test says so
// and what to do, not the server's status number.
void llmModelMissing(SettingsWindowFixture& fixture)
{
    fixture.rig().ollama.setModels({{u"qwen2.5:7b"_s, 4'683'087'332}});
    fixture.rig().ollama.enqueueGenerate(
        qm::test::FakeResponse::json(R"({"error":"model 'llama3.2' not found, try pulling it first"})", 404));
    fixture.rig().context().appState().preferences()->setOllamaModel(u"llama3.2"_s);
    showTall(fixture, u"llm"_s);
    qm::OllamaServerSettings& server = *llmSettings(fixture).server();
    QTRY_VERIFY(server.modelView() != qm::OllamaServerSettings::ModelView::Loading);
    server.testModel();
    QTRY_VERIFY(!server.isTestingModel());
}

// The server does not answer: the stored model and the way to retry.
void llmUnreachable(SettingsWindowFixture& fixture)
{
    fixture.rig().context().appState().preferences()->setOllamaBaseURL(u"http://127.0.0.1:9"_s);
    fixture.showTab(u"llm"_s);
    QTRY_COMPARE(llmSettings(fixture).server()->modelView(), qm::OllamaServerSettings::ModelView::Failed);
}

// The server answers with no model yet: where one comes from.
void llmNoModels(SettingsWindowFixture& fixture)
{
    fixture.rig().ollama.setModels({});
    fixture.showTab(u"llm"_s);
    QTRY_COMPARE(llmSettings(fixture).server()->modelView(), qm::OllamaServerSettings::ModelView::Empty);
}

// Gemini chosen, a key the service refused, most of the month's calls used.
void llmGemini(SettingsWindowFixture& fixture)
{
    qm::Preferences& preferences = *fixture.rig().context().appState().preferences();
    preferences.setLlmProviderType(qm::LLMProviderType::gemini);
    preferences.geminiQuota().setGeminiCallsThisMonth(9500);
    setInstructions(fixture);
    fixture.rig().gemini.setCountTokens(qm::test::FakeGeminiServer::errorResponse(403, u"Forbidden"_s));
    showTall(fixture, u"llm"_s);
    qm::GeminiKeySettings& key = *llmSettings(fixture).cloudKey();
    key.setApiKey(u"AIzaSyExampleKey0123456789"_s);
    key.validateAndSave();
    QTRY_VERIFY(!key.isValidating());
}

void backgroundSyncGemini(SettingsWindowFixture& fixture)
{
    fixture.rig().context().appState().preferences()->setLlmProviderType(qm::LLMProviderType::gemini);
    showTall(fixture, u"backgroundSync"_s);
}

// Detailed logging on, with its notice, and the machine's facts in.
void diagnosticsDetailed(SettingsWindowFixture& fixture)
{
    fixture.rig().context().appState().preferences()->setDetailedLoggingEnabled(true);
    showTall(fixture, u"diagnostics"_s);
    auto* model = fixture.window()->findChild<qm::DiagnosticsViewModel*>();
    QVERIFY(model);
    QTRY_VERIFY(model->hasSystemInfo() && !model->isLoadingSystemInfo());
}

// Private logging, and a diagnostics file just written into the test's own
// Downloads folder.
void diagnosticsExported(SettingsWindowFixture& fixture)
{
    fixture.showTab(u"diagnostics"_s);
    auto* model = fixture.window()->findChild<qm::DiagnosticsViewModel*>();
    QVERIFY(model);
    QTRY_VERIFY(model->hasSystemInfo() && !model->isLoadingSystemInfo());
    model->extractLogs();
    QTRY_VERIFY(model->showSuccess());
}

// The file dialog a row opened, a window of its own: the picture shows it
// where it stands over the settings window.
QPointer<QFileDialog> fileDialog;

void exportDialog(SettingsWindowFixture& fixture)
{
    fixture.showTab(u"data"_s);
    auto* model = fixture.window()->findChild<qm::DataManagementModel*>();
    QVERIFY(model);
    model->chooseExportFile(fixture.window());
    fileDialog = qm::test::FileDialogDriver::shown();
    QVERIFY(fileDialog);
}

void backupExportDialog(SettingsWindowFixture& fixture)
{
    backupSelected(fixture);
    backups(fixture).chooseExportDestination(
        backups(fixture).backups()->idOf(backups(fixture).backups()->backups().at(1)), fixture.window());
    fileDialog = qm::test::FileDialogDriver::shown();
    QVERIFY(fileDialog);
}

// The part of the screen that holds the settings window and the file
// dialog over it.
QImage screenWithDialog(const QQuickWindow& window)
{
    const QRect both = window.frameGeometry().united(fileDialog->frameGeometry());
    return window.screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()).toImage();
}

// Learning for two categories with one correction, instructions, a sender,
// and two surplus copies of a stored message; then the Data tab.
void dataFilled(SettingsWindowFixture& fixture)
{
    qm::Preferences& preferences = *fixture.rig().context().appState().preferences();
    qm::CategoryLearning learning;
    const qm::LearnedExample example{u"Build failed"_s,
                                     u"ci@example.com"_s,
                                     u"The nightly build"_s,
                                     fixture.rig().clock.now().addDays(-1),
                                     true,
                                     {}};
    learning.examples.insert(u"Work"_s, {example, example});
    learning.examples.insert(u"Personal"_s, {example});
    preferences.setCategoryLearning(learning);
    setInstructions(fixture);
    preferences.setPreferredSenders(
        {{QUuid::createUuid(), u"news@example.com"_s, u"News"_s, std::nullopt, fixture.rig().clock.now().addDays(-3)}});
    qm::DatabaseService& db = fixture.rig().context().databaseService();
    const QUuid account = SettingsWindowFixture::twoAccounts().constFirst().id;
    db.saveBatch({qm::test::StoreFixture::email(u"a"_s, account), qm::test::StoreFixture::email(u"b"_s, account)});
    qm::test::StoreFixture::allowDuplicateRows(db.persistentContainer().connection());
    for (int copy = 0; copy < 2; ++copy)
        db.persistentContainer().connection().execute(
            u"INSERT INTO EmailEntity SELECT * FROM EmailEntity WHERE rowid = (SELECT min(rowid) FROM EmailEntity)"_s);
    showData(fixture);
}

// The account picker of the recovery dropped open over the page.
void dataAccountPicker(SettingsWindowFixture& fixture)
{
    dataFilled(fixture);
    QObject* picker = fixture.named(u"recoveryAccountPicker"_s);
    QVERIFY(picker);
    QVERIFY(QMetaObject::invokeMethod(picker->property("popup").value<QObject*>(), "open"));
    QTRY_VERIFY(qm::test::popupsOpened(*fixture.window(), 1));
}

// A recovery from the Gmail account that found every kind of name: the
// longest alert of the tab.
void dataRecovered(SettingsWindowFixture& fixture)
{
    for (const QString& name : {u"Quillmarsh-Travel Plans"_s, u"Quillmarsh-Hobby"_s, u"Quillmarsh-Work"_s,
                                u"QM-Finance"_s, u"QM-Travel"_s, u"QM-Foo"_s})
        fixture.rig().gmail.addLabel(name.toUpper().remove(u' '), name);
    qm::EmailAccount gmail = SettingsWindowFixture::twoAccounts().constLast();
    gmail.accessToken = u"access-B"_s;
    gmail.tokenExpiry = qm::test::TestAppContext::start.addSecs(3600);
    fixture.rig().context().appState().accounts()->updateAccount(gmail);
    dataFilled(fixture);
    auto* model = fixture.window()->findChild<qm::DataManagementModel*>();
    QVERIFY(model);
    model->setSelectedAccountIndex(2);
    model->recoverLabelsFromProvider();
    QTRY_VERIFY(model->showingAlert());
}

// A replacing import of a file that does not hold one of the accounts and
// whose details of another cannot be read: the summary says what became of
// each account, one point a line.
void dataImportedWithNotes(SettingsWindowFixture& fixture)
{
    showData(fixture);
    qm::AppContext& context = fixture.rig().context();
    QJsonObject document = qm::JsonReader::parseObject(context.dataExportService().exportData());
    QJsonArray accounts = document[u"accounts"_s].toArray();
    accounts.replace(1, qm::test::withMember(accounts.at(1).toObject(), u"provider"_s, u"imap"_s));
    document.insert(u"accounts"_s, accounts);
    const QString path = fixture.rig().folder().path() + u"/import.json"_s;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QJsonDocument(document).toJson()) > 0);
    file.close();
    qm::EmailAccount team = qm::test::sampleAccount(u"C"_s);
    team.email = u"team-inbox@contoso.com"_s;
    context.appState().accounts()->setAccounts(SettingsWindowFixture::twoAccounts() << team);
    auto* model = fixture.window()->findChild<qm::DataManagementModel*>();
    QVERIFY(model);
    model->setReplaceOnImport(true);
    model->importFrom(path);
    QTRY_VERIFY(model->showingAlert());
}

} // namespace

// The settings window's pages and sheets on a real display server, written
// as pictures for a person to check at the normal and a large text size.
class TestSettingsScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A binding loop leaves a screen flipping between two layouts.
    void init() { QTest::failOnWarning(QRegularExpression(u"Binding loop detected"_s)); }

    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("Screenshots are taken on the X11 platform under xvfb-run");
        qm::setUpUserInterface();
        // The desktop font most desktops ship, where a bare X server has none.
        QFont desktop = QGuiApplication::font();
        desktop.setPointSize(10);
        QGuiApplication::setFont(desktop);
        // A blinking text cursor never lets two frames agree on a busy
        // machine, where each grab takes about as long as a blink.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        QVERIFY(QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR)));
        m_palette = QGuiApplication::palette();
        if (!desktopScheme().isEmpty())
            QVERIFY2(m_palette.color(QPalette::Window).lightness() < 128,
                     "the desktop's colour scheme did not reach the program");
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void page_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withAccounts");
        QTest::addColumn<double>("scale");
        QTest::addColumn<Arrange>("arrange");
        // The pages a change of look touches most, also in a dark palette.
        static const QStringList darkRows{
            u"accounts-filled"_s,   u"add-account-failed"_s,   u"security"_s,
            u"categories-synced"_s, u"categories-color"_s,     u"backups-list"_s,
            u"backups-calendar"_s,  u"backups-selected"_s,     u"backups-restore-question"_s,
            u"backups-restoring"_s, u"data-filled"_s,          u"diagnostics-detailed"_s,
            u"remove-account"_s,    u"diagnostics-exported"_s, u"data-account-picker"_s,
            u"data-recovered"_s,    u"categories-failed"_s,    u"data-imported-notes"_s,
            u"llm-model-missing"_s};
        // Started on a desktop whose scheme is dark, these rows again in its colours.
        static const QStringList desktopRows{u"accounts-filled"_s, u"data-filled"_s, u"backups-restore-question"_s};
        const QString desktop = desktopScheme();
        const auto shard = qm::test::ScreenshotShard::fromEnvironment();
        int rowIndex = 0;
        for (const double scale : {1.0, 1.5}) {
            const auto row =
                [scale, shard, &rowIndex, desktop](const char* name, bool withAccounts, const Arrange& arrange) {
                for (const bool dark : {false, true}) {
                    if (desktop.isEmpty() ? dark && !darkRows.contains(QLatin1String(name))
                                          : !dark || !desktopRows.contains(QLatin1String(name)))
                        continue;
                    if (!shard.takes(rowIndex++))
                        continue;
                    const QString look = desktop.isEmpty() ? u"-dark"_s : u"-%1"_s.arg(desktop);
                    QTest::addRow(dark ? "%s %s at %.1f" : "%s%s at %.1f", name, dark ? qPrintable(look.mid(1)) : "",
                                  scale)
                        << u"settings-%1%2-%3"_s.arg(QLatin1String(name), dark ? look : QString()).arg(scale, 0, 'f', 1)
                        << withAccounts << scale << arrange;
                }
            };
            row("accounts-empty", false, nothing);
            row("accounts-filled", true, expandFirstAccount);
            row("accounts-error", true, failRenewal);
            row("security", false, securityTab);
            row("add-account", false, [](auto& fixture) { openSheet(fixture, true); });
            row("add-account-failed", false, [](auto& fixture) { failSignIn(fixture, true); });
            row("add-account-shared-failed", false, [](auto& fixture) { failSignIn(fixture, false); });
            row("remove-account", true, askRemoval);
            row("categories-synced", true, [](auto& fixture) { categoriesSynced(fixture, false); });
            row("categories-failed", true, [](auto& fixture) { categoriesSynced(fixture, true); });
            row("categories-color", false, categoryColor);
            row("backups-empty", false, [](auto& fixture) { fixture.showTab(u"backups"_s); });
            row("backups-list", false, backupsTab);
            row("backups-selected", false, backupSelected);
            row("backups-calendar", false, backupCalendar);
            row("backups-restore-question", false, restoreQuestion);
            row("backups-restoring", false, restoring);
            row("llm-ollama", true, llmOllama);
            row("llm-unreachable", true, llmUnreachable);
            row("llm-model-missing", false, llmModelMissing);
            row("llm-no-models", false, llmNoModels);
            row("llm-gemini", true, llmGemini);
            row("background-sync", true, [](auto& fixture) { showTall(fixture, u"backgroundSync"_s); });
            row("background-sync-gemini", true, backgroundSyncGemini);
            row("diagnostics-detailed", false, diagnosticsDetailed);
            row("diagnostics-exported", false, diagnosticsExported);
            row("data-empty", false, showData);
            row("data-filled", true, dataFilled);
            row("data-recovered", true, dataRecovered);
            row("data-imported-notes", true, dataImportedWithNotes);
            row("data-account-picker", true, dataAccountPicker);
            row("data-export-dialog", true, exportDialog);
            row("backups-export-dialog", false, backupExportDialog);
        }
    }

    void page()
    {
        QFETCH(QString, name);
        QFETCH(bool, withAccounts);
        QFETCH(double, scale);
        QFETCH(Arrange, arrange);

        SettingsWindowFixture fixture(withAccounts, scale);
        // A restore a row left waiting ends with the row, even a failed one.
        const auto release = qScopeGuard([&fixture] { releaseHeldArchive(fixture); });
        // A dark palette set as a desktop sets it, on the application, before
        // the window is made; or the desktop's own.
        if (name.contains(u"-dark-"_s) && desktopScheme().isEmpty())
            QGuiApplication::setPalette(qm::test::darkPalette());
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        arrange(fixture);
        // Switches and popups animate: the picture is taken once two frames agree.
        QImage picture;
        const auto settled = [&picture, window] {
            // A frame on screen moves the animations on; a grab alone does not.
            QSignalSpy shown(window, &QQuickWindow::frameSwapped);
            window->update();
            (void)shown.wait(1000);
            const QImage next = window->grabWindow();
            const bool same = !next.isNull() && next == picture;
            picture = next;
            return same;
        };
        // Sheets and alerts first finish opening; then the switches and
        // buttons finish moving. Nothing here animates for ever, so the frames
        // agree as soon as the machine has drawn them. The bound counts
        // frames, not time: a busy machine draws them slowly, and only a page
        // that never stops uses them all up.
        QTRY_VERIFY(qm::test::popupsOpened(*window));
        // A spinning busy indicator never settles: two more frames on screen do.
        if (heldArchive.isEmpty()) {
            bool agreed = false;
            for (int frame = 0; frame < 300 && !agreed; ++frame)
                agreed = settled();
            QVERIFY2(agreed, "the page kept moving for 300 frames");
        } else {
            (void)settled();
            (void)settled();
        }
        const bool windowOnly = !fileDialog;
        if (fileDialog) {
            QVERIFY(QTest::qWaitForWindowExposed(fileDialog->windowHandle()));
            picture = screenWithDialog(*window);
            delete fileDialog;
        }
        QVERIFY(picture.save(u"%1/%2.png"_s.arg(QStringLiteral(QM_SCREENSHOT_DIR), name)));
        // Every text and symbol of the page reads on a dark desktop.
        if (windowOnly && QGuiApplication::palette().color(QPalette::Window).lightness() < 128) {
            const QStringList unreadable = qm::test::unreadableIn(*window, picture);
            QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u"; "_s)));
        }
        // No page shows the program's own names for an action or a symbol.
        const QStringList developerText = qm::test::developerTextShown();
        QVERIFY2(developerText.isEmpty(), qPrintable(developerText.join(u"; "_s)));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestSettingsScreenshots)

} // namespace tst_settingsscreenshots

#include "tst_settingsscreenshots.moc"
