#include "services/store/DatabaseService.h"

#include "core/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/sqlite/SqliteError.h"
#include "services/store/StoreFile.h"
#include "services/store/StoreSchema.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const Logger& log()
{
    return AppLogger::general();
}

} // namespace

QString DatabaseService::defaultStorePath()
{
    return AppPaths::dataFolder() + u'/' + storeFileName.toString();
}

DatabaseService::DatabaseService(EncryptionService& encryptionService, QString storePath, bool isTestEnvironment,
                                 Clock clock)
    : m_encryptionService(encryptionService)
    , m_isTestEnvironment(isTestEnvironment)
    , m_clock(std::move(clock))
    , m_storePath(std::move(storePath))
{
    if (m_isTestEnvironment) {
        m_testFolder = std::make_unique<QTemporaryDir>();
        m_storePath = m_testFolder->filePath(storeFileName.toString());
    }
}

DatabaseService::~DatabaseService() = default;

PersistentContainer& DatabaseService::persistentContainer()
{
    if (!m_container)
        m_container = createPersistentContainer();
    return *m_container;
}

SqliteConnection& DatabaseService::writeConnection()
{
    return persistentContainer().connection();
}

void DatabaseService::ensureStoreLoaded()
{
    (void)persistentContainer();
}

std::unique_ptr<PersistentContainer> DatabaseService::createPersistentContainer()
{
    log().info(u"Core Data store location: %1"_s, pub(m_storePath));
    auto container = std::make_unique<PersistentContainer>(m_storePath);
    const std::optional<Error>& failure = container->loadError();
    if (!failure) {
        log().info(u"Core Data store loaded successfully at: %1"_s, m_storePath);
        return container;
    }
    if (m_isTestEnvironment) {
        log().error(u"Core Data store failed to load in tests (this may be expected): %1"_s, failure->message());
        return container;
    }
    log().error(u"Core Data failed to load: %1"_s, pub(failure->message()));
    m_storeLoadResult = StoreLoadResult::corrupted(m_storePath, *failure);
    log().error(u"Core Data store is corrupted at %1. Awaiting user recovery decision."_s, pub(m_storePath));
    return container;
}

void DatabaseService::reloadPersistentContainer()
{
    m_container.reset();
    log().info(u"Persistent container reset; will reload on next access"_s);
}

void DatabaseService::destroyAndRecreateStore(const QString& path)
{
    if (m_isTestEnvironment)
        return;
    log().info(u"Destroying corrupt store at %1 and recreating..."_s, pub(path));
    // The write connection must be closed before its file goes away.
    m_container.reset();
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.remove())
            throw Error(u"DatabaseService"_s, int(file.error()),
                        u"Could not delete the store at %1: %2"_s.arg(path, file.errorString()));
    }
    for (const QString& companion : StoreFile::companionPaths(path))
        QFile::remove(companion);

    m_storeLoadResult = StoreLoadResult::loaded();
    ensureStoreLoaded();
    if (!m_storeLoadResult.isLoaded())
        throw Error(u"DatabaseService"_s, -1, u"Failed to recreate persistent store after destruction"_s);
    log().info(u"Store recreated successfully"_s);
}

void DatabaseService::reloadStore()
{
    if (m_isTestEnvironment)
        return;
    log().info(u"Reloading persistent store from disk..."_s);
    m_container.reset();
    m_storeLoadResult = StoreLoadResult::loaded();
    ensureStoreLoaded();
    if (!m_storeLoadResult.isLoaded())
        throw Error(u"DatabaseService"_s, -2, u"Failed to reload persistent store"_s);
    log().info(u"Store reloaded successfully"_s);
}

bool DatabaseService::validateStore(const QString& path) const
{
    if (!QFile::exists(path)) {
        log().error(u"validateStore: file does not exist at %1"_s, pub(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log().error(u"validateStore: cannot open file at %1"_s, pub(path));
        return false;
    }
    file.close();
    if (!StoreFile::hasSqliteHeader(path)) {
        log().error(u"validateStore: file is not a SQLite database at %1"_s, pub(path));
        return false;
    }
    log().info(u"validateStore: SQLite header valid at %1"_s, pub(path));

    QHash<QString, QString> metadata;
    try {
        SqliteConnection connection = PersistentContainer::openInspectionConnection(path);
        metadata = StoreSchema::readMetadata(connection);
    } catch (const Error& error) {
        log().error(u"validateStore: cannot read Core Data metadata at %1: %2"_s, pub(path), pub(error.message()));
        return false;
    }
    if (metadata.contains(StoreSchema::modelVersionHashesKey.toString())
        || metadata.contains(StoreSchema::storeTypeKey.toString())) {
        log().info(u"validateStore: Core Data metadata verified at %1"_s, pub(path));
        return true;
    }
    log().error(u"validateStore: file lacks Core Data metadata at %1"_s, pub(path));
    return false;
}

} // namespace qm
