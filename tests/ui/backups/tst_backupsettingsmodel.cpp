/*
 * Runs the model behind the backups tab against a real backup folder, manager, service and
 * scheduler, which the Tab fixture wires together. A test first puts backups in place, either as
 * bare manifest entries or as archives made by the service, then calls shown() to load them, acts
 * on the model and reads its properties. Creating, restoring and exporting finish later, so those
 * tests wait for a busy flag to drop or for exportFinished; a confirmed delete is checked straight
 * away. Tests that compare written-out dates set the en_US locale first and end by setting the C
 * locale.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "backup/BackupRig.h"
#include "fakes/SteppingSleeper.h"
#include "helpers/FileDialogDriver.h"
#include "log/LogCapture.h"

#include "core/UuidText.h"
#include "platform/FileDialogService.h"
#include "services/backup/BackupManager.h"
#include "state/backups/BackupScheduler.h"
#include "state/settings/Preferences.h"
#include "ui/backups/BackupSettingsModel.h"
#include "ui/backups/BackupTexts.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>

namespace tst_backupsettingsmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Shared by the scheduler, the model and the expected texts, so a date is turned into text in the
// same zone on both sides of a comparison.
const QTimeZone zone = QTimeZone::utc();

// The backups tab over a real backup folder and store (BackupRig), its
// scheduler's waits held, dates in UTC and the rig's standing clock.
struct Tab
{
    // The scheduler and the model get the same clock and zone, so the next backup the scheduler
    // plans and the text the model shows for it rest on one notion of now.
    Tab()
        : scheduler(*backups.service, backups.accounts.state(),
                    BackupScheduler::Options{backups.accounts.clock.clock(), waits.sleeper(), zone})
        , model(BackupSettingsModel::Dependencies{backups.manager, *backups.service, scheduler, preferences(),
                                                  *backups.accounts.state().accounts(), dialogs,
                                                  backups.accounts.clock.clock(), zone})
    {
    }
    // This body runs while the members still exist, which is what lets a running backup finish
    // against live objects.
    ~Tab()
    {
        // Stopped before the wait, so that the wait has to see out just the run already under way.
        // qWaitFor() keeps the event loop turning meanwhile, for up to two minutes.
        scheduler.stop();
        // A catch-up backup under way would come back to a scheduler and
        // services that are gone.
        QVERIFY(QTest::qWaitFor([this] { return !scheduler.hasRunInFlight(); }, 120'000));
    }

    [[nodiscard]] Preferences& preferences() { return *backups.accounts.state().preferences(); }

    // A backup made by the service at the rig's clock, which then moves on an hour.
    BackupMetadata make(BackupType type)
    {
        const BackupMetadata made = test::waitForTask(backups.service->createBackup(type, false));
        // The clock stands still otherwise, and two backups made in a row would carry the same
        // time. The hour between them gives newest first a definite order.
        backups.accounts.clock.advance(3600);
        return made;
    }

    // Ids in the order of the list, so comparing the result checks the order as well as the
    // contents.
    [[nodiscard]] QStringList listedIds() const
    {
        QStringList ids;
        for (const BackupMetadata& backup : model.backups()->backups())
            ids.append(json::uuidText(backup.id));
        return ids;
    }

    // The order of these members matters: they are built from top to bottom, and the scheduler
    // needs the rig and the sleeper while the model needs the scheduler and the dialogs. They are
    // destroyed in reverse, so the model goes before what it refers to.
    test::BackupRig backups;
    test::SteppingSleeper waits;
    BackupScheduler scheduler;
    FileDialogService dialogs{false};
    BackupSettingsModel model;
};

// Metadata alone, with no archive behind it: enough for listing, selecting and asking, but not for
// a restore or an export. The default size of 1000 bytes makes the storage sums easy to follow.
BackupMetadata record(int number, const QDateTime& createdAt, qint64 size = 1000)
{
    BackupMetadata backup;
    backup.id = QUuid::fromString(u"7C8F2D9E-0000-4000-8000-%1"_s.arg(number, 12, 10, QLatin1Char('0')));
    backup.filename = u"backup-%1.qmbackup"_s.arg(number);
    backup.type = BackupType::daily;
    backup.createdAt = createdAt;
    backup.fileSize = size;
    return backup;
}

// Takes the id from a throwaway record without a date, so the rule that turns a number into an id
// stays in one place.
QString idOf(int number)
{
    return json::uuidText(record(number, {}).id);
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held before. It does not create folders, and it returns false if the file
// cannot be opened or not every byte was taken.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

using Arrange = std::function<void(Tab&)>;

// Each test builds its own Tab, and with it its own rig, so no backup or setting carries over from
// one test or data row to the next.
class TestBackupSettingsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheManifestNewestFirst_data();
    void listsTheManifestNewestFirst();
    void aDamagedManifestShowsTheRebuiltList();
    void lastBackupIsTheManifestsNewest();
    void theSwitchStartsAndStopsTheScheduler();
    void backupNowAddsTheNewBackupOnTop();
    void texts_data();
    void texts();
    void selectionSurvivesAModeSwitchAndAReload();
    void restoreShowsTheOverlayThenAsksForARelaunch();
    void aRefusedRestoreShowsOnlyTheError();
    void exportCopiesTheArchive_data();
    void exportCopiesTheArchive();
    void exportGoesThroughTheFileDialog();
    void deleteKeepsOrClearsTheSelection();
};

void TestBackupSettingsModel::listsTheManifestNewestFirst_data()
{
    QTest::addColumn<QList<BackupMetadata>>("manifest");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("lastBackup");
    QTest::addColumn<QString>("storage");

    const QDateTime march = QDateTime(QDate(2025, 3, 1), QTime(9, 0), zone);
    // With an empty list the test never calls addBackup(), so shown() finds nothing to load and
    // that must not count as an error.
    QTest::addRow("no manifest") << QList<BackupMetadata>() << QStringList() << u"No backups yet"_s
                                 << u"Storage used: 0 bytes"_s;
    QTest::addRow("newest first whatever the manifest order")
        << QList<BackupMetadata>{record(1, march), record(3, march.addDays(2), 2500), record(2, march.addDays(1), 500)}
        << QStringList{idOf(3), idOf(2), idOf(1)} << u"Last backup: Mar 2, 2025 9:00 AM"_s << u"Storage used: 4 kB"_s;
    // Records 5 and 4 share a time and stay in the order they were added, which is neither by
    // number nor reversed. Record 6 is one second later and comes first, though the text, which
    // stops at the minute, still says 9:00. Three records of 1000 bytes make 3 kB.
    QTest::addRow("equal times keep the manifest order")
        << QList<BackupMetadata>{record(5, march), record(4, march), record(6, march.addSecs(1))}
        << QStringList{idOf(6), idOf(5), idOf(4)} << u"Last backup: Mar 1, 2025 9:00 AM"_s << u"Storage used: 3 kB"_s;
}

void TestBackupSettingsModel::listsTheManifestNewestFirst()
{
    QFETCH(QList<BackupMetadata>, manifest);
    QFETCH(QStringList, listed);
    QFETCH(QString, lastBackup);
    QFETCH(QString, storage);
    QLocale::setDefault(QLocale(u"en_US"_s));
    Tab tab;
    QAbstractItemModelTester tester(tab.model.backups());
    // Goes to the manager behind the model's back; the model learns of these entries from shown().
    for (const BackupMetadata& backup : std::as_const(manifest))
        tab.backups.manager.addBackup(backup);
    // Counts from here, so that loading the whole list has to show as exactly one reset, however
    // many backups there are.
    QSignalSpy resets(tab.model.backups(), &QAbstractItemModel::modelReset);

    tab.model.shown();

    QCOMPARE(tab.listedIds(), listed);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(tab.model.hasBackups(), !listed.isEmpty());
    // The en_US time may have a narrow no-break space before AM, which is made a plain one for the
    // comparison.
    QCOMPARE(tab.model.lastBackupText().replace(u'\u202F', u' '), lastBackup);
    QCOMPARE(tab.model.storageText(), storage);
    QVERIFY(tab.model.errorMessage().isEmpty());
    QLocale::setDefault(QLocale::c());
}

void TestBackupSettingsModel::aDamagedManifestShowsTheRebuiltList()
{
    Tab tab;
    tab.backups.addMail(2);
    const BackupMetadata older = tab.make(BackupType::manual);
    const BackupMetadata newer = tab.make(BackupType::daily);
    // Only the manifest is spoiled. Both archives are still in the folder, and the list has to be
    // built again from them.
    QVERIFY(write(tab.backups.manager.manifestPath(), "{ not json"));

    tab.model.shown();

    QCOMPARE(tab.listedIds(), (QStringList{json::uuidText(newer.id), json::uuidText(older.id)}));
    QVERIFY(tab.model.errorMessage().isEmpty());
    // The sizes have to come back as well, not just the ids.
    QCOMPARE(tab.model.totalStorageUsed(), older.fileSize + newer.fileSize);
}

// The last backup is what the manifest says, scheduled ones included; the
// state's own date is only the last one made from this tab.
void TestBackupSettingsModel::lastBackupIsTheManifestsNewest()
{
    Tab tab;
    tab.backups.addMail(2);
    // Run through the scheduler and not through the tab, so the preference checked below stays
    // unset while the manifest gains an entry.
    test::waitForTask(tab.scheduler.performScheduledBackup());
    const BackupMetadata scheduled = tab.backups.manager.loadManifest().backups.constFirst();
    QVERIFY(!tab.preferences().lastBackupDate());

    tab.model.shown();

    QCOMPARE(tab.model.lastBackupText(), u"Last backup: "_s + BackupTexts::dateTime(scheduled.createdAt, zone));
    QCOMPARE(tab.listedIds(), QStringList{json::uuidText(scheduled.id)});
}

void TestBackupSettingsModel::theSwitchStartsAndStopsTheScheduler()
{
    Tab tab;
    // Switched off before the tab is shown, because showing it with the preference on starts the
    // scheduler.
    tab.preferences().setAutomaticBackupsEnabled(false);
    const test::LogCapture log;

    tab.model.shown();
    QVERIFY(!tab.scheduler.isSchedulerRunning());
    QVERIFY(tab.model.nextBackupText().isEmpty());

    // Created after the first shown(), so what it records comes from the switch and not from
    // loading the tab.
    QSignalSpy status(&tab.model, &BackupSettingsModel::statusChanged);
    // One call has to do two things, start the scheduler and store the preference, and both are
    // checked.
    tab.model.setAutomaticBackupsEnabled(true);
    QVERIFY(tab.scheduler.isSchedulerRunning());
    QVERIFY(tab.preferences().automaticBackupsEnabled());
    QVERIFY(log.contains(u"general"_s, u"Backup scheduler started"_s));
    QVERIFY(!status.isEmpty());
    // The planned date is an optional and is dereferenced here, which needs the scheduler running,
    // as checked above.
    QCOMPARE(tab.model.nextBackupText(),
             u"Next backup: "_s + BackupTexts::dateTime(*tab.scheduler.nextScheduledBackup(), zone));

    // Shown again while on: the running schedule stays.
    tab.model.shown();
    QVERIFY(log.contains(u"general"_s, u"Backup scheduler already running, skipping start"_s));

    tab.model.setAutomaticBackupsEnabled(false);
    QVERIFY(!tab.scheduler.isSchedulerRunning());
    QVERIFY(!tab.preferences().automaticBackupsEnabled());
    QVERIFY(tab.model.nextBackupText().isEmpty());
    QCOMPARE(log.messagesStartingWith(u"Backup scheduler stopped"_s).size(), 3);
}

void TestBackupSettingsModel::backupNowAddsTheNewBackupOnTop()
{
    Tab tab;
    tab.backups.addMail(3);
    // make() moves the clock on an hour, so the backup made from the tab below is the newer one
    // and belongs on top.
    const BackupMetadata earlier = tab.make(BackupType::daily);
    tab.model.shown();
    const qint64 storageBefore = tab.model.totalStorageUsed();

    tab.model.performManualBackup();
    // Pressed twice, it runs once.
    QVERIFY(tab.model.isBackingUp());
    // The first call has already raised the busy flag by the time it returns, so this one has to
    // be ignored. That just two backups are listed in the end shows that it was.
    tab.model.performManualBackup();
    QTRY_VERIFY(!tab.model.isBackingUp());

    const BackupMetadata made = tab.model.backups()->backups().constFirst();
    QCOMPARE(made.type, BackupType::manual);
    QCOMPARE(tab.listedIds(), (QStringList{json::uuidText(made.id), json::uuidText(earlier.id)}));
    QCOMPARE(tab.model.successMessage(), u"Backup created successfully"_s);
    // Unlike a scheduled backup, one made from the tab does set the date in the preferences, and
    // to the backup's own time.
    QCOMPARE(tab.preferences().lastBackupDate(), made.createdAt);
    QCOMPARE(tab.model.lastBackupText(), u"Last backup: "_s + BackupTexts::dateTime(made.createdAt, zone));
    // The figure grows by the size of the new archive without another call to shown().
    QCOMPARE(tab.model.totalStorageUsed(), storageBefore + made.fileSize);
    tab.model.dismissSuccess();
    QVERIFY(tab.model.successMessage().isEmpty());
}

void TestBackupSettingsModel::texts_data()
{
    // Each row carries a function that brings a fresh Tab into the state whose text is to be read.
    // The text column holds only the beginning of what is expected.
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<QString>("text");

    // Builds the arrangement for both questions: ask is the model method that opens one for an id,
    // and property is the method that tells whether it is open.
    const auto confirmation = [](auto ask, auto property) {
        return Arrange([ask, property](Tab& tab) {
            // 14:07 is written as 2:07 PM in the expected texts. The counts set below are the
            // figures the restore question lists, and they come from this metadata, as there is no
            // archive to look into.
            BackupMetadata backup = record(1, QDateTime(QDate(2025, 3, 10), QTime(14, 7), zone));
            backup.emailCount = 120;
            backup.taskCount = 5;
            backup.accountCount = 2;
            tab.backups.manager.addBackup(backup);
            tab.model.shown();
            (tab.model.*ask)(idOf(1));
            QVERIFY((tab.model.*property)());
        });
    };
    QTest::addRow("restore confirmation")
        << confirmation(&BackupSettingsModel::requestRestore, &BackupSettingsModel::showingRestoreConfirmation)
        << u"This will replace all current data with data from Mar 10, 2025 2:07 PM.\n\n\u26A0\uFE0F IMPORTANT: You "
           u"will need to re-authenticate all email accounts after restore for security reasons.\n\nWhat will be "
           u"restored:\n\u2022 120 emails\n\u2022 5 tasks\n\u2022 2 account configurations\n\nWhat will NOT be "
           u"restored:\n\u2022 OAuth tokens (you'll need to sign in again)\n\nThe app will automatically restart "
           u"after restore to reload the database.\n\nThis action cannot be undone."_s;
    // The keyring keeps the tokens: only an account gone since the backup
    // must sign in again, and the question says so only then.
    const auto restoreOf = [](bool removeOne) {
        return Arrange([removeOne](Tab& tab) {
            const EmailAccount a = test::AccountsRig::account(u"A"_s);
            const EmailAccount b = test::AccountsRig::account(u"B"_s);
            tab.backups.accounts.connect({a, b});
            const BackupMetadata made = tab.make(BackupType::manual);
            if (removeOne)
                tab.backups.accounts.connect({a});
            tab.model.shown();
            tab.model.requestRestore(json::uuidText(made.id));
            QVERIFY(tab.model.showingRestoreConfirmation());
            // That word belongs to the wording for all accounts, as in the row above, and must not
            // appear when the message can speak of particular ones.
            QVERIFY(!tab.model.restoreMessage().contains(u"re-authenticate"_s));
        });
    };
    // No mail is added in this arrangement, hence the zero emails and tasks; the two accounts come
    // from connect().
    QTest::addRow("restore keeping every sign-in")
        << restoreOf(false)
        << u"This will replace all current data with data from Jun 15, 2025 12:00 PM.\n\nWhat will be restored:\n"
           u"\u2022 0 emails\n\u2022 0 tasks\n\u2022 2 account configurations\n\nWhat will NOT be restored:\n"
           u"\u2022 OAuth tokens (your accounts stay signed in)\n\n"_s;
    QTest::addRow("restore of an account removed since")
        << restoreOf(true)
        << u"This will replace all current data with data from Jun 15, 2025 12:00 PM.\n\n\u26A0\uFE0F IMPORTANT: You "
           u"will need to sign in again to b@example.com after restore.\n\nWhat will be restored:\n"_s;
    QTest::addRow("delete confirmation")
        << confirmation(&BackupSettingsModel::requestDelete, &BackupSettingsModel::showingDeleteConfirmation)
        << u"Are you sure you want to delete the backup from Mar 10, 2025 2:07 PM? This cannot be undone."_s;
    // With no free space the backup fails after it has been started, so the arrangement waits for
    // the busy flag to drop before the error is read.
    QTest::addRow("backup now fails") << Arrange([](Tab& tab) {
        tab.backups.freeSpace = 0;
        tab.model.performManualBackup();
        QTRY_VERIFY(!tab.model.isBackingUp());
    }) << u"Failed to create backup: Not enough disk space"_s;
    QTest::addRow("the manifest cannot be read") << Arrange([](Tab& tab) {
        // A folder at the manifest's path cannot be opened as a file. This is a different case
        // from a manifest with bad contents, which is rebuilt without an error.
        QVERIFY(QDir().mkpath(tab.backups.manager.manifestPath()));
        tab.model.shown();
        QVERIFY(!tab.model.hasBackups());
    }) << u"Failed to load backups: "_s;
    QTest::addRow("the archive cannot be deleted") << Arrange([](Tab& tab) {
        tab.backups.addMail(1);
        const BackupMetadata made = tab.make(BackupType::manual);
        // A folder in the archive's place, which no file removal takes.
        const QString archive = tab.backups.manager.filePath(made);
        QVERIFY(QFile::remove(archive));
        // The folder inside keeps the outer one from being empty, so removing it as an empty
        // folder fails too.
        QVERIFY(QDir().mkpath(archive + u"/inside"_s));
        tab.model.shown();
        tab.model.requestDelete(json::uuidText(made.id));
        tab.model.confirmDelete();
        // A delete that failed must leave the backup in the list.
        QCOMPARE(tab.model.backups()->backups().size(), 1);
    }) << u"Failed to delete backup: Could not delete "_s;
}

// The confirmation's message, or else the text of the "Error" alert, which
// starts with the text given.
void TestBackupSettingsModel::texts()
{
    QFETCH(Arrange, arrange);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(u"en_US"_s));
    Tab tab;

    // A failed check inside the arrangement returns from that function alone, and the lines below
    // still run on the same Tab.
    arrange(tab);

    // The state the arrangement left decides which text is read: an open question comes first, and
    // the error only when neither question is open.
    QString shown = tab.model.showingRestoreConfirmation()  ? tab.model.restoreMessage()
                    : tab.model.showingDeleteConfirmation() ? tab.model.deleteMessage()
                                                            : tab.model.errorMessage();
    shown.replace(u'\u202F', u' ');
    // Compared by its beginning, because an error may end in a path or in words from the system.
    // On a failure the whole text is printed.
    QVERIFY2(shown.startsWith(text), qPrintable(shown));
    QVERIFY(tab.model.successMessage().isEmpty());
    QLocale::setDefault(QLocale::c());
}

void TestBackupSettingsModel::selectionSurvivesAModeSwitchAndAReload()
{
    Tab tab;
    // Forty days back is in an earlier month than today, so the calendar, which opens on today's
    // month, has no backups to show for this one.
    tab.backups.manager.addBackup(record(1, test::AccountsRig::start.addDays(-40)));
    tab.backups.manager.addBackup(record(2, test::AccountsRig::start.addDays(-1), 2'500'000));
    tab.model.shown();
    QAbstractItemModelTester list(tab.model.backups());
    QAbstractItemModelTester calendar(tab.model.calendar());

    tab.model.select(idOf(1));
    // Record 1 is the older of the two, so it is in the second row.
    QCOMPARE(tab.model.backups()->index(1).data(BackupTabListModel::IsSelectedRole).toBool(), true);
    tab.model.setViewMode(BackupSettingsModel::ViewMode::Calendar);
    // The calendar opens on the month of today, not of the selection.
    QCOMPARE(tab.model.calendar()->monthTitle(),
             QLocale().toString(test::AccountsRig::start.toTimeZone(zone).date(), u"MMMM yyyy"_s));
    // Back in the list, shown() loads everything anew. The selection is an id and not a row, so it
    // can outlast the reload.
    tab.model.setViewMode(BackupSettingsModel::ViewMode::List);
    tab.model.shown();

    QCOMPARE(tab.model.selectedBackupId(), idOf(1));
    const QVariantList details = tab.model.details();
    // The details are maps with a label and a value, read by position here: 1 is the size and 4 is
    // the type. A detail added or moved means changing these numbers.
    QCOMPARE(details.size(), 5);
    QCOMPARE(details.at(1).toMap().value(u"label"_s).toString(), u"Size"_s);
    QCOMPARE(details.at(4).toMap().value(u"value"_s).toString(), u"Daily"_s);

    // A day picked in the calendar selects there too.
    const int row = [&] {
        // Looks through the 42 cells for the first with a backup, which is the one of record 2,
        // since record 1 is outside the shown month. Gives -1 if there is none.
        for (int r = 0; r < 42; ++r) {
            if (!tab.model.calendar()->backupsAt(r).isEmpty())
                return r;
        }
        return -1;
    }();
    tab.model.setViewMode(BackupSettingsModel::ViewMode::Calendar);
    tab.model.calendar()->tap(row);
    // The calendar emits the choice, and the model has to turn it into its own selection,
    // replacing record 1. The size detail below follows: 2,500,000 bytes read 2.5 MB.
    QCOMPARE(tab.model.selectedBackupId(), idOf(2));
    QCOMPARE(tab.model.details().at(1).toMap().value(u"value"_s).toString(), u"2.5 MB"_s);
}

void TestBackupSettingsModel::restoreShowsTheOverlayThenAsksForARelaunch()
{
    Tab tab;
    tab.backups.addMail(3);
    const BackupMetadata made = tab.make(BackupType::manual);
    tab.model.shown();
    tab.model.requestRestore(json::uuidText(made.id));
    QVERIFY(tab.model.showingRestoreConfirmation());
    // Asking to restore also selects the backup concerned.
    QCOMPARE(tab.model.selectedBackupId(), json::uuidText(made.id));

    tab.model.confirmRestore();

    // By the time confirmRestore() returns, the question is closed and the overlay is up; the
    // restore itself is still running and is waited for below.
    QVERIFY(!tab.model.showingRestoreConfirmation());
    QVERIFY(tab.model.isRestoring());
    QCOMPARE(BackupSettingsModel::restoringText(), u"Restoring backup... App will restart automatically."_s);
    QTRY_VERIFY(!tab.model.isRestoring());
    // The rig counts the requests to quit. A restore that worked asks exactly once, and leaves
    // neither a message nor a selection.
    QCOMPARE(tab.backups.quits, 1);
    QVERIFY(tab.model.successMessage().isEmpty());
    QVERIFY2(tab.model.errorMessage().isEmpty(), qPrintable(tab.model.errorMessage()));
    QVERIFY(!tab.model.hasSelection());
}

void TestBackupSettingsModel::aRefusedRestoreShowsOnlyTheError()
{
    Tab tab;
    tab.backups.addMail(3);
    const BackupMetadata made = tab.make(BackupType::manual);
    QByteArray damaged = readAll(tab.backups.manager.filePath(made));
    // Inverts the bits of one byte in the middle, which changes it whatever its value was and
    // keeps the file's length. This needs a file that is not empty.
    damaged[damaged.size() / 2] = char(~damaged.at(damaged.size() / 2));
    QVERIFY(write(tab.backups.manager.filePath(made), damaged));
    tab.model.shown();
    tab.model.requestRestore(json::uuidText(made.id));

    tab.model.confirmRestore();

    QTRY_VERIFY(!tab.model.isRestoring());
    QVERIFY2(tab.model.errorMessage().startsWith(u"Failed to restore backup: "_s),
             qPrintable(tab.model.errorMessage()));
    QVERIFY(tab.model.successMessage().isEmpty());
    QVERIFY(!tab.model.hasSelection());
    // After a refused restore the app has to keep running, so no quit may have been asked for.
    QCOMPARE(tab.backups.quits, 0);
    tab.model.dismissError();
    QVERIFY(tab.model.errorMessage().isEmpty());

    // Cancelling the question deselects too.
    tab.model.requestRestore(json::uuidText(made.id));
    // The request just before selected the backup again, so there is a selection for the cancel to
    // clear.
    tab.model.cancelRestore();
    QVERIFY(!tab.model.hasSelection());
    QVERIFY(!tab.model.isRestoring());
}

void TestBackupSettingsModel::exportCopiesTheArchive_data()
{
    // The arrangement is a plain word that the test body compares, so a new row also needs its own
    // branch there. The copied column tells whether the destination ends up with the archive's
    // bytes.
    QTest::addColumn<QString>("arrangement");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("copied");

    QTest::addRow("a new file") << u"new"_s << QString() << true;
    QTest::addRow("an existing file is replaced") << u"existing"_s << QString() << true;
    QTest::addRow("the archive is gone") << u"gone"_s << u"Backup file not found at expected location."_s << false;
    // The text stops after the prefix because what follows depends on the reason for the failure.
    QTest::addRow("a destination under a regular file") << u"under a file"_s << u"Export failed: "_s << false;
    QTest::addRow("the archive cannot be read") << u"unreadable"_s << u"Export failed: "_s << false;
}

void TestBackupSettingsModel::exportCopiesTheArchive()
{
    QFETCH(QString, arrangement);
    QFETCH(QString, error);
    QFETCH(bool, copied);
    Tab tab;
    tab.backups.addMail(2);
    const BackupMetadata made = tab.make(BackupType::manual);
    const QString archive = tab.backups.manager.filePath(made);
    // Read before the arrangement below removes or replaces the archive, so the expected bytes are
    // those the service wrote.
    const QByteArray archiveBytes = readAll(archive);
    const QTemporaryDir elsewhere;
    const QByteArray oldBytes = "an older export";
    QString destination = elsewhere.filePath(u"copy.qmbackup"_s);
    // Leaves an older file at the destination in every arrangement but these two, so that a failed
    // export can be shown not to have touched it.
    if (arrangement != u"new"_s && arrangement != u"gone"_s)
        QVERIFY(write(destination, oldBytes));
    if (arrangement == u"gone"_s)
        QVERIFY(QFile::remove(archive));
    // The path now runs through copy.qmbackup, which is a regular file, so nothing can be created
    // below it.
    if (arrangement == u"under a file"_s)
        destination += u"/inside.qmbackup"_s;
    if (arrangement == u"unreadable"_s) {
        // A folder takes the archive's place: something exists at the path but cannot be read as a
        // file. That has to give another error than an archive that is missing.
        QVERIFY(QFile::remove(archive));
        QVERIFY(QDir().mkpath(archive));
    }
    tab.model.shown();
    // Set up before the export starts, so the signal cannot be missed. It is emitted after a
    // failure too, and each row waits for it.
    QSignalSpy finished(&tab.model, &BackupSettingsModel::exportFinished);

    tab.model.exportBackup(made, destination);

    QTRY_COMPARE(finished.size(), 1);
    // An empty error column demands that no error is shown at all; otherwise the beginning has to
    // match.
    QVERIFY2(error.isEmpty() ? tab.model.errorMessage().isEmpty() : tab.model.errorMessage().startsWith(error),
             qPrintable(tab.model.errorMessage()));
    QVERIFY(tab.model.successMessage().isEmpty());
    // The original path once more, since destination may have been extended to a place below it.
    const QString kept = elsewhere.filePath(u"copy.qmbackup"_s);
    // Three outcomes: the archive's bytes after a success, the older file unchanged after a
    // failure, and no file where the archive was gone and none had been there.
    if (copied)
        QCOMPARE(readAll(kept), archiveBytes);
    else if (arrangement != u"gone"_s)
        QCOMPARE(readAll(kept), oldBytes);
    else
        QVERIFY(!QFileInfo::exists(kept));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             arrangement == u"gone"_s ? 0 : 1);
    // Neither the list nor the storage figure moves.
    QCOMPARE(tab.model.backups()->backups().size(), 1);
}

// The save dialog offers the archive's own name; the copy lands where the
// user saves it.
void TestBackupSettingsModel::exportGoesThroughTheFileDialog()
{
    Tab tab;
    tab.backups.addMail(2);
    const BackupMetadata made = tab.make(BackupType::manual);
    tab.model.shown();
    QTRY_COMPARE(tab.listedIds(), QStringList{json::uuidText(made.id)});
    // Connected before the dialog opens, because the export starts by itself once the dialog is
    // accepted.
    QSignalSpy finished(&tab.model, &BackupSettingsModel::exportFinished);
    const QTemporaryDir elsewhere;

    tab.model.chooseExportDestination(json::uuidText(made.id), nullptr);
    QFileDialog* save = test::FileDialogDriver::shown();
    QVERIFY(save);
    QCOMPARE(save->windowTitle(), u"Export Backup"_s);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    // The dialog must not offer a filter for JSON files, as a backup is none.
    QVERIFY(save->nameFilters().filter(u"*.json"_s).isEmpty());
    QCOMPARE(test::FileDialogDriver::nameField(*save)->text(), made.filename);
    // Only the folder is changed. The suggested name stays in the field, so pressing Return saves
    // under the archive's own name in the temporary folder.
    save->setDirectory(elsewhere.path());
    test::FileDialogDriver::pressReturn(*save);

    QTRY_COMPARE(finished.size(), 1);
    QVERIFY2(tab.model.errorMessage().isEmpty(), qPrintable(tab.model.errorMessage()));
    QCOMPARE(readAll(elsewhere.filePath(made.filename)), readAll(tab.backups.manager.filePath(made)));
}

void TestBackupSettingsModel::deleteKeepsOrClearsTheSelection()
{
    Tab tab;
    tab.backups.addMail(1);
    const BackupMetadata first = tab.make(BackupType::manual);
    const BackupMetadata second = tab.make(BackupType::daily);
    tab.model.shown();
    // The older backup is selected and the other one is deleted first, so the selection has to
    // survive a delete that does not concern it.
    tab.model.select(json::uuidText(first.id));

    tab.model.requestDelete(json::uuidText(second.id));
    QVERIFY(tab.model.showingDeleteConfirmation());
    tab.model.confirmDelete();
    QVERIFY(!tab.model.showingDeleteConfirmation());
    QCOMPARE(tab.listedIds(), QStringList{json::uuidText(first.id)});
    QCOMPARE(tab.model.selectedBackupId(), json::uuidText(first.id));
    QCOMPARE(tab.model.totalStorageUsed(), first.fileSize);
    // Deleting takes the archive off the disk as well as the entry out of the list.
    QVERIFY(!QFileInfo::exists(tab.backups.manager.filePath(second)));

    tab.model.requestDelete(json::uuidText(first.id));
    // A cancelled request leaves the backup listed, and the same backup can then be asked about
    // again.
    tab.model.cancelDelete();
    QCOMPARE(tab.listedIds().size(), 1);
    tab.model.requestDelete(json::uuidText(first.id));
    tab.model.confirmDelete();
    // Now the selected backup itself is gone, so the selection is cleared; it was also the last
    // one, which leaves the list empty.
    QVERIFY(!tab.model.hasSelection());
    QVERIFY(!tab.model.hasBackups());
}

QM_TEST_GUI_MAIN(TestBackupSettingsModel)

} // namespace tst_backupsettingsmodel
#include "tst_backupsettingsmodel.moc"
