#include "backup/BackupRig.h"

#include "platform/PendingWork.h"

#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "core/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupFiles.h"
#include "services/store/StoreSnapshot.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

QCoro::Task<void> pause(BackupRig* rig, std::chrono::milliseconds duration, CancelToken cancel)
{
    if (rig->cancelQuitPause && duration == std::chrono::seconds(2))
        throw CancellationError();
    QCoro::Task<void> waiting = rig->sleeper.sleeper().sleep(duration, std::move(cancel));
    co_await waiting;
}

BackupService::Options optionsFor(BackupRig& rig, std::optional<QString> databaseOverride)
{
    BackupService::Options options;
    options.clock = rig.accounts.clock.clock();
    options.sleeper = Sleeper([&rig](std::chrono::milliseconds duration, CancelToken cancel) {
        return pause(&rig, duration, std::move(cancel));
    });
    options.timeZone = QTimeZone::utc();
    options.appVersion = u"1.4.2"_s;
    options.availableSpace = [&rig](const QString& path) {
        return rig.freeSpace ? rig.freeSpace : BackupFiles::availableSpace(path);
    };
    options.isSyncing = [&rig] {
        ++rig.syncLooks;
        return rig.busyPolls-- > 0;
    };
    options.isManualSyncRunning = [&rig] { return rig.manualRunPolls-- > 0; };
    options.holdSync = [&rig](bool held) { rig.holds.append(held); };
    options.quit = [&rig] { ++rig.quits; };
    options.restored = [&rig](const QDateTime& storeTakenAt) { rig.restoredStores.append(storeTakenAt); };
    options.databaseURLOverride = std::move(databaseOverride);
    return options;
}

} // namespace

BackupRig::BackupRig(std::optional<QString> databaseOverride)
    : reassociation(accounts.database, accounts.clock.clock())
    , exporter(accounts.state(), reassociation, accounts.removal, u"http://127.0.0.1:11434"_s, accounts.clock.clock())
    , manager(accounts.folder.filePath(u"Backups"_s), accounts.clock.clock())
{
    accounts.database.ensureStoreLoaded();
    service =
        std::make_unique<BackupService>(BackupService::Services{accounts.state(), accounts.database, exporter, manager},
                                        optionsFor(*this, std::move(databaseOverride)));
}

BackupRig::~BackupRig()
{
    PendingWork::finishAll();
}

void BackupRig::addMail(int count, int tasks)
{
    QList<Email> emails;
    for (int i = 0; i < count; ++i) {
        Email email = StoreFixture::email(u"m%1"_s.arg(m_mailCount + i), sampleAccountId(u"A"_s));
        email.body = u"Body of message %1, sealed in the store."_s.arg(m_mailCount + i);
        emails.append(email);
    }
    accounts.database.saveBatch(emails);
    for (int i = 0; i < tasks; ++i) {
        const Email& email = emails.at(i % emails.size());
        EmailTask task = sampleTask(u"task %1"_s.arg(m_mailCount + i), keyLabel(email), TaskStage::inbox);
        task.createdDate = accounts.clock.now();
        task.modifiedDate = task.createdDate;
        accounts.taskStore.saveTask(task);
    }
    m_mailCount += count;
}

QStringList BackupRig::backupsTree() const
{
    QStringList tree;
    QDirIterator it(backupsFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        tree.append(QDir(backupsFolder()).relativeFilePath(it.next()));
    tree.sort();
    return tree;
}

std::pair<qint64, qint64> BackupRig::liveCounts()
{
    const StoreSnapshot::Counts counts = StoreSnapshot::count(storePath());
    return {counts.emails, counts.tasks};
}

QStringList BackupRig::dump(const QString& path)
{
    SqliteConnection connection = SqliteConnection::open(path, SqliteConnection::OpenMode::readOnly);
    QStringList tables;
    SqliteStatement names = connection.prepare(u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"_s);
    while (names.step())
        tables.append(names.text(0));
    QStringList rows;
    for (const QString& table : std::as_const(tables)) {
        SqliteStatement select = connection.prepare(u"SELECT * FROM \"%1\" ORDER BY rowid"_s.arg(table));
        while (select.step()) {
            QStringList values;
            for (int column = 0; column < select.columnCount(); ++column)
                values.append(select.isNull(column) ? u"NULL"_s : select.text(column));
            rows.append(table + u": "_s + values.join(u'|'));
        }
    }
    return rows;
}

BackupMetadata BackupRig::withSettings(const BackupMetadata& backup,
                                       const std::function<QJsonObject(QJsonObject)>& edit)
{
    const QString scratch = accounts.folder.filePath(u"scratch-"_s + json::uuidText(QUuid::createUuid()));
    BackupFiles::makePrivateFolder(scratch);
    BackupArchive::extract(manager.filePath(backup), scratch,
                           {u"QuillmarshModel.sqlite"_s, u"metadata.json"_s, u"settings.json"_s});
    BackupMetadata edited = backup;
    edited.id = QUuid::createUuid();
    edited.filename = u"edited-"_s + json::uuidText(edited.id) + u".qmbackup"_s;
    const QString archive = manager.filePath(edited);
    BackupArchive::create(archive, {{u"QuillmarshModel.sqlite"_s, scratch + u"/QuillmarshModel.sqlite"_s},
                                    {u"metadata.json"_s, scratch + u"/metadata.json"_s}});
    if (edit) {
        const QByteArray settings = BackupFiles::readWhole(scratch + u"/settings.json"_s);
        BackupArchive::addEntry(archive, u"settings.json"_s,
                                QJsonDocument(edit(JsonReader::parseObject(settings))).toJson());
    }
    edited.sha256Hash = BackupFiles::sha256OfFile(archive);
    edited.fileSize = QFileInfo(archive).size();
    manager.addBackup(edited);
    return edited;
}

} // namespace qm::test
