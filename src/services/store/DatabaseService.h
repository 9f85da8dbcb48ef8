#pragma once

#include "core/Clock.h"
#include "services/store/PersistentContainer.h"
#include "services/store/StoreLoadResult.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qm {

class EncryptionService;

// Owner of the one local store: where it lives, opening it on first use,
// recording a store that cannot be opened, and the operations that reload,
// destroy and validate it. The message rows are read and written through it
// as well; the task, newsletter-sender and bulk-operation stores reach the
// database through `persistentContainer()`.
//
// Bound to the main thread: the write connection and every synchronous
// operation are used there. Long reads run on worker threads with connections
// of their own and hand back plain values.
//
// Every operation that writes is one transaction: it commits whole or, on any
// failure, leaves the store exactly as it was.
class DatabaseService
{
public:
    static constexpr QStringView storeFileName = u"QuillmarshModel.sqlite";

    // The program's instance, created on first use. Under the test host the
    // store lives in a temporary folder of its own and bodies are stored as
    // plain text (the encryption service decides the latter).
    [[nodiscard]] static DatabaseService& shared();
    // "QuillmarshModel.sqlite" in the application's data folder.
    [[nodiscard]] static QString defaultStorePath();

    // `storePath` is ignored when `isTestEnvironment` is set: the store then
    // lives in a fresh temporary folder owned by this instance, a load failure
    // is only logged, and reloading or destroying the store does nothing.
    DatabaseService(EncryptionService& encryptionService, QString storePath, bool isTestEnvironment = false,
                    Clock clock = Clock::system());
    ~DatabaseService();

    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    [[nodiscard]] EncryptionService& encryptionService() const { return m_encryptionService; }
    [[nodiscard]] bool isTestEnvironment() const { return m_isTestEnvironment; }
    [[nodiscard]] const QString& storePath() const { return m_storePath; }

    // ---- Container and lifecycle -------------------------------------------

    // The container, created and loaded on first access. When the load fails
    // the container exists without a store and `storeLoadResult()` says why.
    [[nodiscard]] PersistentContainer& persistentContainer();
    [[nodiscard]] const StoreLoadResult& storeLoadResult() const { return m_storeLoadResult; }

    // Creates and loads the container when none exists; nothing otherwise.
    void ensureStoreLoaded();
    // Closes and drops the container; the next access loads it again, from
    // whatever files are then on disk. `storeLoadResult()` does not change.
    void reloadPersistentContainer();
    // Deletes the store file at `path` and its companions, then opens a new
    // empty store. Throws the deletion's error, or domain "DatabaseService"
    // code -1 when the new store cannot be opened.
    void destroyAndRecreateStore(const QString& path);
    // Reopens the store from disk. Throws domain "DatabaseService" code -2
    // when it cannot be opened (the result then says corrupted).
    void reloadStore();
    // Whether the file at `path` looks like a store of this program: the
    // SQLite header and the store's metadata. Never throws, never writes.
    [[nodiscard]] bool validateStore(const QString& path) const;

private:
    [[nodiscard]] std::unique_ptr<PersistentContainer> createPersistentContainer();
    [[nodiscard]] SqliteConnection& writeConnection();

    EncryptionService& m_encryptionService;
    bool m_isTestEnvironment;
    Clock m_clock;
    std::unique_ptr<QTemporaryDir> m_testFolder;
    QString m_storePath;
    std::unique_ptr<PersistentContainer> m_container;
    StoreLoadResult m_storeLoadResult = StoreLoadResult::loaded();
};

} // namespace qm
