/*
 * Checks the recovery screen's model on a test application context, then lays out the QML screen
 * and measures it. The fixture puts a database corruption with chosen cache counts and backups
 * into the processing state and builds the model on it, with a callback that counts how often the
 * application is told to resume. Some slots compare texts from tables; others follow the page
 * through an attempt that goes on after the call returns, and so poll with QTRY macros.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "helpers/LocalZone.h"

#include "core/Error.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/shell/RecoveryScreenModel.h"
#include "ui/state/UiContext.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

namespace tst_recoveryscreenmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using Page = RecoveryScreenModel::Page;
using Result = DatabaseRecoveryService::RecoveryResult;

namespace {

// Entries differ only in filename, the key that selectBackup() takes. The weekly type and the
// count of 120 come back as "Weekly" and "120 emails" in backupChoice().
BackupMetadata backup(const QString& filename)
{
    BackupMetadata metadata;
    metadata.filename = filename;
    metadata.type = BackupType::weekly;
    metadata.createdAt = test::TestAppContext::start;
    metadata.emailCount = 120;
    metadata.taskCount = 4;
    metadata.fileSize = 2'100'000;
    return metadata;
}

struct Recovery
{
    // The corruption goes into the state before the model is built, so the counts and backups are
    // in place from the start.
    explicit Recovery(qint64 cached, qint64 inInbox, const QList<BackupMetadata>& backups)
    {
        DatabaseCorruption corruption{rig.dataFolder() + u"/missing.sqlite"_s,
                                      Error(u"DatabaseService"_s, 1, u"file is not a database"_s)};
        corruption.cacheEmailCount = cached;
        corruption.cacheInboxCount = inInbox;
        corruption.availableBackups = backups;
        rig.context().appState().processing()->setDatabaseCorruption(corruption);
        Preferences* preferences = rig.context().appState().preferences();
        model = std::make_unique<RecoveryScreenModel>(RecoveryScreenModel::Dependencies{
            *rig.context().appState().processing(), rig.context().databaseRecoveryService(),
            [preferences] { return preferences->clearImportProgress(); },
            [this]() -> QCoro::Task<void> {
                // The lambda is a plain function that returns the task of a coroutine, so the
                // count rises during the call itself and can be compared straight after
                // continueAfterRecovery().
                ++resumes;
                return finished();
            }});
    }

    static QCoro::Task<void> finished() { co_return; }

    test::TestAppContext rig;
    int resumes = 0;
    // Declared last and therefore destroyed first, since its callbacks use the preferences inside
    // rig and the resumes counter.
    std::unique_ptr<RecoveryScreenModel> model;
};

} // namespace

class TestRecoveryScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cacheText_data()
    {
        QTest::addColumn<qint64>("cached");
        QTest::addColumn<qint64>("inInbox");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("text");
        // The bracketed part is expected only while the inbox count is below the cached one: 80 of
        // 120 shows it, 120 and 130 do not. Zero cached emails still give a text, but the option
        // is not offered.
        QTest::addRow("part in the inbox")
            << qint64(120) << qint64(80) << true << u"120 emails in local cache (80 currently in inbox)"_s;
        QTest::addRow("all in the inbox")
            << qint64(120) << qint64(120) << true << u"120 emails available in local cache"_s;
        QTest::addRow("more in the inbox than cached")
            << qint64(120) << qint64(130) << true << u"120 emails available in local cache"_s;
        QTest::addRow("nothing cached") << qint64(0) << qint64(0) << false << u"0 emails available in local cache"_s;
    }

    void cacheText()
    {
        QFETCH(qint64, cached);
        QFETCH(qint64, inInbox);
        QFETCH(bool, offered);
        QFETCH(QString, text);
        Recovery recovery(cached, inInbox, {});
        QCOMPARE(recovery.model->hasCachedEmails(), offered);
        QCOMPARE(recovery.model->cacheText(), text);
    }

    void resultText_data()
    {
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("text");
        QTest::addRow("rebuilt") << Result::rebuiltFromCache(57)
                                 << u"Rebuilt database with 57 emails from local cache."_s;
        QTest::addRow("fresh") << Result::startedFresh()
                               << u"Created a fresh database. You can re-import your data from Settings."_s;
        // Expected to read as noon on 10 March 2025 in UTC. The counts appear without digit
        // grouping, 1234 and not 1,234, even under en_US.
        const QDateTime date = test::TestAppContext::start;
        // The date in the medium style, the time to the minute.
        QTest::addRow("restored") << Result::restored(1234, 56, date)
                                  << u"Restored 1234 emails and 56 tasks from backup (Mar 10, 2025 12:00 PM)."_s;
    }

    void resultText()
    {
        QFETCH(Result, result);
        QFETCH(QString, text);
        const test::LocalZone zone("UTC");
        const QLocale before;
        QLocale::setDefault(QLocale(u"en_US"_s));
        QString shown = RecoveryScreenModel::describe(result);
        // Put back before the comparison, because a failing QCOMPARE returns from the slot and
        // would leave en_US set for the slots after it.
        QLocale::setDefault(before);
        // Some locale data puts a narrow no-break space before AM or PM; turning it into a plain
        // space lets one expected text fit both.
        QCOMPARE(shown.replace(u'\u202F', u' '), text);
    }

    // The newest backup is chosen at once; a click on an older row moves the choice.
    void backupChoice()
    {
        Recovery recovery(0, 0, {backup(u"new.zip"_s), backup(u"mid.zip"_s), backup(u"old.zip"_s)});
        BackupListModel& backups = *recovery.model->backups();
        QAbstractItemModelTester tester(&backups, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(recovery.model->backupCount(), 3);
        QVERIFY(backups.index(0).data(BackupListModel::IsSelectedRole).toBool());
        QCOMPARE(backups.index(0).data(BackupListModel::TypeTextRole).toString(), u"Weekly"_s);
        QCOMPARE(backups.index(0).data(BackupListModel::EmailCountTextRole).toString(), u"120 emails"_s);

        QSignalSpy changed(&backups, &QAbstractItemModel::dataChanged);
        recovery.model->selectBackup(u"old.zip"_s);
        // Row 0 loses the choice and row 2 gains it, hence two signals.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(backups.selected()->filename, u"old.zip"_s);
        QVERIFY(!backups.index(0).data(BackupListModel::IsSelectedRole).toBool());
    }

    void noBackupsNoChoice()
    {
        Recovery recovery(0, 0, {});
        QCOMPARE(recovery.model->backupCount(), 0);
        QVERIFY(!recovery.model->hasSelectedBackup());
    }

    // A failed option returns to the options with its message; another
    // attempt clears it at once.
    void failureShowsItsMessage()
    {
        // Just the metadata is made here, with no archive of that name, so the restore is expected
        // to fail.
        Recovery recovery(0, 0, {backup(u"vanished.zip"_s)});
        QList<Page> pages;
        QStringList errors;
        // Page and error are recorded together at each change, so the two lists share an index.
        connect(recovery.model.get(), &RecoveryScreenModel::changed, this, [&] {
            pages.append(recovery.model->page());
            errors.append(recovery.model->recoveryError());
        });

        recovery.model->restoreSelectedBackup();
        // The parentheses keep the macro from splitting the list at its comma. QTRY_COMPARE keeps
        // the event loop running until both pages are recorded or its timeout passes.
        QTRY_COMPARE(pages, (QList<Page>{Page::Recovering, Page::Options}));
        QVERIFY(!recovery.model->recoveryError().isEmpty());

        recovery.model->restoreSelectedBackup();
        QTRY_COMPARE(pages.size(), 4);
        QCOMPARE(pages.at(2), Page::Recovering);
        // Index 2 is the start of the second attempt, after Recovering and Options at 0 and 1, so
        // the old message must be gone by then.
        QCOMPARE(errors.at(2), QString());
        QCOMPARE(recovery.model->page(), Page::Options);
        QCOMPARE(recovery.resumes, 0);
    }

    void startFreshAsksFirst()
    {
        Recovery recovery(0, 0, {});
        recovery.model->startFresh();
        QVERIFY(recovery.model->confirmStartFresh());
        QCOMPARE(recovery.model->page(), Page::Options);
        recovery.model->cancelFreshStart();
        QVERIFY(!recovery.model->confirmStartFresh());

        recovery.model->startFresh();
        recovery.model->confirmFreshStart();
        QVERIFY(!recovery.model->confirmStartFresh());
        // The attempt may end on a page other than Succeeded; the checks below apply to that page
        // alone. There, success by itself must not resume the application until
        // continueAfterRecovery() is called.
        QTRY_VERIFY(recovery.model->page() != Page::Recovering);
        if (recovery.model->page() == Page::Succeeded) {
            QCOMPARE(recovery.model->resultText(),
                     u"Created a fresh database. You can re-import your data from Settings."_s);
            QCOMPARE(recovery.resumes, 0);
            recovery.model->continueAfterRecovery();
            QCOMPARE(recovery.resumes, 1);
        }
    }

    // Each option holds its own texts and buttons: nothing reaches into the
    // separator below it or the next option, at any width and text size.
    void theOptionsKeepApart_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        for (const double scale : {1.0, 1.5}) {
            for (const int width : {1100, 640})
                QTest::addRow("%d wide at %.1f", width, scale) << scale << width;
        }
    }

    void theOptionsKeepApart()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        setUpUserInterface();
        // Cached emails and backups are both present, as the slot expects three options on the
        // screen.
        Recovery recovery(1240, 310, {backup(u"a.zip"_s), backup(u"b.zip"_s)});
        recovery.rig.context().appState().preferences()->setTextScaleFactor(scale);
        // Created before the engine and so destroyed after it. The text scale is set earlier
        // still, so it is in place before the screen is built.
        const UiContext ui(recovery.rig.context());
        QQmlEngine engine;
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Shell\n"
                          "ApplicationWindow { width: "
                              + QByteArray::number(width)
                              + "; height: 760; visible: true\n"
                                "  RecoveryScreen { anchors.fill: parent } }",
                          QUrl(u"qrc:/layout/RecoveryScreen.qml"_s));
        const std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Layouts place their items while polishing, so the rectangles are measured only after it.
        QVERIFY(QQuickTest::qWaitForPolish(window));

        const QList<QQuickItem*> options = window->findChildren<QQuickItem*>(u"recoveryOption"_s);
        QCOMPARE(options.size(), 3);
        for (const QQuickItem* option : options) {
            for (const QQuickItem* child : option->childItems()) {
                if (!child->isVisible())
                    continue;
                // In the option's own coordinates its area runs from 0 to its height: a child at
                // 90 that is 20 high ends at 110 and fails in an option 100 high.
                const QRectF area = child->mapRectToItem(option, child->boundingRect());
                QVERIFY2(area.top() >= 0 && area.bottom() <= option->height(),
                         qPrintable(u"%1 reaches out of its option: %2 of %3"_s.arg(
                             child->property("text").toString(), QString::number(area.bottom()),
                             QString::number(option->height()))));
            }
        }
        // The options and the separators between them follow each other.
        QList<QRectF> rows;
        for (const QQuickItem* item : window->findChildren<QQuickItem*>()) {
            if (item->objectName() == u"recoveryOption"_s || item->objectName() == u"optionSeparator"_s)
                rows.append(item->mapRectToScene(item->boundingRect()));
        }
        // findChildren() follows the object tree and not the screen, so the rows are sorted by
        // their top edge in scene coordinates, which items with different parents share.
        std::sort(rows.begin(), rows.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
        // Strictly less, so rows that merely touch fail too: one ending at 200 and the next
        // starting at 200 do not pass.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows.at(i - 1).bottom() < rows.at(i).top());
    }
};

QM_TEST_GUI_MAIN(TestRecoveryScreenModel)

} // namespace tst_recoveryscreenmodel

#include "tst_recoveryscreenmodel.moc"
