#include "TestMain.h"
#include "app/TestAppContext.h"

#include "state/MailSamples.h"

#include "models/BulkOperation.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "state/AccountsState.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "state/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/TaskState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Arrange = std::function<void(qm::test::TestAppContext&)>;

void showLockScreen(qm::test::TestAppContext& rig)
{
    rig.context().appState().processing()->setIsUnlocking(true);
}

void showFailedUnlock(qm::test::TestAppContext& rig)
{
    qm::ProcessingState& processing = *rig.context().appState().processing();
    processing.setUnlockError(
        std::make_exception_ptr(qm::Error(u"ApplicationPasswordService"_s, 2, u"Authentication cancelled by user."_s)));
    processing.setUnlockRetryCount(3);
}

qm::BulkOperation interruptedOperation(int pending, int total, qint16 retries)
{
    qm::BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.totalCount = total;
    for (int i = 0; i < pending; ++i)
        operation.pendingEmailIds.append(u"m%1"_s.arg(i));
    operation.retryCount = retries;
    return operation;
}

// A working day: two accounts, categorised mail, a task in the inbox, an
// interrupted bulk operation and a category chosen in the sidebar.
void fillMailbox(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s, u"B"_s}));
    QStringList samples;
    for (int i = 0; i < 40; ++i)
        samples.append(u"m%1@%2:%3"_s.arg(i).arg(i % 3 ? u"A"_s : u"B"_s).arg(i % 4 ? u"Work"_s : u"Newsletters"_s));
    state.mail()->setEmails(qm::test::sampleMessages(samples));
    state.tasks()->setTasks({qm::test::sampleTask(u"Reply"_s, u"m1@A"_s, qm::TaskStage::inbox)});
    state.preferences()->setShowNewsletterTabBadge(true);
    state.processing()->setPendingBulkOperations({interruptedOperation(12, 40, 1), interruptedOperation(3, 9, 0)});
    const QList<qm::EmailCategory> categories = qm::test::sampleCategories({u"Work"_s, u"Newsletters"_s, u"Other"_s});
    state.preferences()->setCategories(categories);
    state.selection()->setSelectedCategory(categories.constFirst());
}

void showLoading(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s}));
    state.mail()->setIsLoadingFromDatabase(true);
    state.mail()->setLoadingMessage(u"Loading your emails from the local database..."_s);
}

qm::BackupMetadata sampleBackup(qm::BackupType type, int daysAgo, qint64 emails)
{
    qm::BackupMetadata backup;
    backup.filename = u"backup-%1.zip"_s.arg(daysAgo);
    backup.type = type;
    backup.createdAt = qm::test::TestAppContext::start.addDays(-daysAgo);
    backup.emailCount = emails;
    backup.taskCount = emails / 20;
    backup.fileSize = emails * 5300;
    return backup;
}

void showRecoveryScreen(qm::test::TestAppContext& rig)
{
    qm::DatabaseCorruption corruption{rig.dataFolder() + u"/Quillmarsh.sqlite"_s,
                                      qm::Error(u"DatabaseService"_s, 1, u"file is not a database"_s)};
    corruption.cacheEmailCount = 1240;
    corruption.cacheInboxCount = 310;
    corruption.availableBackups = {sampleBackup(qm::BackupType::daily, 1, 1234),
                                   sampleBackup(qm::BackupType::weekly, 6, 1180),
                                   sampleBackup(qm::BackupType::monthly, 30, 990)};
    rig.context().appState().processing()->setDatabaseCorruption(corruption);
}

QQuickWindow* settingsWindow(QQuickWindow& main)
{
    auto* window = main.findChild<QQuickWindow*>(u"settingsWindow"_s);
    if (window && !QMetaObject::invokeMethod(window, "open"))
        qWarning("The settings window does not open");
    return window;
}

} // namespace

Q_DECLARE_METATYPE(Arrange)

// Renders the program's windows on a real display server and writes them as
// pictures for a person to check: each screen at the normal and a large text
// size.
class TestScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("Screenshots are taken on the X11 platform under xvfb-run");
        qm::setUpUserInterface();
        QVERIFY(QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR)));
    }

    void window_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<bool>("settings");
        for (const double scale : {1.0, 1.5}) {
            const auto row = [scale](const char* name, const Arrange& arrange, bool settings) {
                QTest::addRow("%s at %.1f", name, scale)
                    << u"%1-%2"_s.arg(QLatin1String(name)).arg(scale, 0, 'f', 1)
                    << Arrange([arrange, scale](auto& rig) {
                           rig.context().appState().preferences()->setTextScaleFactor(scale);
                           arrange(rig);
                       })
                    << settings;
            };
            row(
                "main-window", [](auto&) {}, false);
            row("main-window-busy", fillMailbox, false);
            row("loading-screen", showLoading, false);
            row("lock-screen", showLockScreen, false);
            row("lock-screen-failed", showFailedUnlock, false);
            row("recovery-screen", showRecoveryScreen, false);
            row(
                "settings-window", [](auto&) {}, true);
        }
    }

    void window()
    {
        QFETCH(QString, name);
        QFETCH(Arrange, arrange);
        QFETCH(bool, settings);

        qm::test::TestAppContext rig;
        arrange(rig);
        const qm::UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        qm::prepareEngine(engine);
        engine.load(qm::mainWindowUrl());
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QQuickWindow* window = settings ? settingsWindow(*main) : main;
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Grabbing draws a fresh frame of the window as it stands.
        const QImage picture = window->grabWindow();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(u"%1/%2.png"_s.arg(QStringLiteral(QM_SCREENSHOT_DIR), name)));
    }
};

QM_TEST_GUI_MAIN(TestScreenshots)

#include "tst_screenshots.moc"
