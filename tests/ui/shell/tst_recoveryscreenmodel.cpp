#include "TestMain.h"
#include "app/TestAppContext.h"

#include "core/Error.h"
#include "state/AppState.h"
#include "state/Preferences.h"
#include "state/ProcessingState.h"
#include "ui/shell/RecoveryScreenModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace qm;
using namespace Qt::StringLiterals;
using Page = RecoveryScreenModel::Page;
using Result = DatabaseRecoveryService::RecoveryResult;

Q_DECLARE_METATYPE(DatabaseRecoveryService::RecoveryResult)

namespace {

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
                ++resumes;
                return finished();
            }});
    }

    static QCoro::Task<void> finished() { co_return; }

    test::TestAppContext rig;
    int resumes = 0;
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
        const QDateTime date = test::TestAppContext::start;
        QTest::addRow("restored") << Result::restored(1234, 56, date)
                                  << u"Restored 1234 emails and 56 tasks from backup (%1)."_s.arg(
                                         QLocale().toString(date.toLocalTime(), QLocale::ShortFormat));
    }

    void resultText()
    {
        QFETCH(Result, result);
        QFETCH(QString, text);
        QCOMPARE(RecoveryScreenModel::describe(result), text);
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
        Recovery recovery(0, 0, {backup(u"vanished.zip"_s)});
        QList<Page> pages;
        QStringList errors;
        connect(recovery.model.get(), &RecoveryScreenModel::changed, this, [&] {
            pages.append(recovery.model->page());
            errors.append(recovery.model->recoveryError());
        });

        recovery.model->restoreSelectedBackup();
        QTRY_COMPARE(pages, (QList<Page>{Page::Recovering, Page::Options}));
        QVERIFY(!recovery.model->recoveryError().isEmpty());

        recovery.model->restoreSelectedBackup();
        QTRY_COMPARE(pages.size(), 4);
        QCOMPARE(pages.at(2), Page::Recovering);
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
        QTRY_VERIFY(recovery.model->page() != Page::Recovering);
        if (recovery.model->page() == Page::Succeeded) {
            QCOMPARE(recovery.model->resultText(),
                     u"Created a fresh database. You can re-import your data from Settings."_s);
            QCOMPARE(recovery.resumes, 0);
            recovery.model->continueAfterRecovery();
            QCOMPARE(recovery.resumes, 1);
        }
    }
};

QM_TEST_GUI_MAIN(TestRecoveryScreenModel)

#include "tst_recoveryscreenmodel.moc"
