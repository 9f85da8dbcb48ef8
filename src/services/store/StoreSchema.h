#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qm {

class SqliteConnection;
class SqliteMigrationLadder;

// The tables of the store: one per entity, named after it, one column per
// attribute, plus the store's own metadata table and the pending category
// write-backs.
//
// Stored forms: text as TEXT; Booleans as 0/1; dates as whole milliseconds
// since the Unix epoch; UUIDs as UPPER-case text; lists as JSON array text;
// bytes as BLOB. Optional attributes are nullable, required ones NOT NULL.
namespace StoreSchema {

inline constexpr QStringView emailEntity = u"EmailEntity";
inline constexpr QStringView taskEntity = u"TaskEntity";
inline constexpr QStringView newsletterSenderEntity = u"NewsletterSenderEntity";
inline constexpr QStringView bulkOperationEntity = u"BulkOperationEntity";
inline constexpr QStringView metadataTable = u"StoreMetadata";
// The category write-backs not yet known to have reached the mailbox.
inline constexpr QStringView pendingWriteBackTable = u"PendingWriteBack";

// Metadata keys; a store file is recognised by either of them.
inline constexpr QStringView storeTypeKey = u"NSStoreType";
inline constexpr QStringView modelVersionHashesKey = u"NSStoreModelVersionHashes";

// The four entities in model order.
[[nodiscard]] QStringList entityNames();

// Creates the schema on an empty file and brings an older one up to date.
[[nodiscard]] const SqliteMigrationLadder& ladder();
[[nodiscard]] int currentVersion();

// The metadata table of a store; throws SqliteError when it cannot be read
// (no such table, not a database).
[[nodiscard]] QHash<QString, QString> readMetadata(SqliteConnection& connection);

} // namespace StoreSchema

} // namespace qm
