#pragma once

#include "core/Background.h"
#include "core/Error.h"
#include "models/EmailKey.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/store/DatabaseService.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace qm {

// Deletes each item with `deleteOne(connection, item)` on a worker, over the
// connection `open` makes there, each on its own: one refusal keeps no other.
// Returns, for each item not deleted, the description of its error. Neither
// function may touch objects of the calling thread.
template <typename Item, typename DeleteOne>
QCoro::Task<QHash<Item, QString>> deleteEachInBackground(std::function<WorkerWriteGate::Connection()> open,
                                                         QList<Item> items, DeleteOne deleteOne)
{
    return runInBackground([open = std::move(open), items = std::move(items), deleteOne = std::move(deleteOne)] {
        WorkerWriteGate::Connection worker = open();
        QHash<Item, QString> failures;
        for (const Item& item : items) {
            try {
                deleteOne(worker.db, item);
            } catch (const std::exception& error) {
                failures.insert(item, errorDescription(error));
            }
        }
        return failures;
    });
}

// Deletes each message's row as `DatabaseService::deleteEmail` does, each in
// a transaction of its own, on a worker with a connection of its own: one
// refusal keeps no other row. Returns, for each message not deleted, the
// description of its error. Throws, deleting nothing, when no store is open.
// Each deletion is logged, on the worker.
inline QCoro::Task<QHash<EmailKey, QString>> deleteEmailRowsInBackground(DatabaseService& database,
                                                                         QList<EmailKey> keys)
{
    return deleteEachInBackground(database.workerConnectionOpener(), std::move(keys),
                                  [](SqliteConnection& db, const EmailKey& key) {
        DatabaseService::deleteEmailOn(db, key.id, key.providerAccountId);
    });
}

} // namespace qm
