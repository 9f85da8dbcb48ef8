#pragma once

#include "models/Email.h"
#include "services/store/ConvertedRows.h"
#include "services/store/EmailRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <exception>

class QThreadPool;

namespace qm {

class EncryptionService;
class SqliteStatement;

// The mapping between an `Email` and its EmailEntity row, both ways.
class EmailRowCodec
{
public:
    // The three attributes the category rule of a save may keep from the row
    // it takes over, in their stored form.
    struct LabelColumns
    {
        std::optional<QString> category;
        std::optional<QString> secondaryLabels;
        std::optional<QString> customLabelIds;
    };

    // The outcome of converting many rows.
    struct Conversions
    {
        qsizetype rowCount = 0;
        // The rows that converted, in row order.
        QList<Email> emails;
        // Why the others did not, in row order.
        QList<std::exception_ptr> failures;
    };

    // The message with every text in a form the store can keep: a lone
    // surrogate (a JSON "\uD800" escape lets one through) becomes U+FFFD.
    // Kept as it was, such a body could not be sealed, and one message would
    // fail its whole batch.
    [[nodiscard]] static Email storable(Email email);

    // Every attribute a save writes, in the order `bindWritten` binds them.
    [[nodiscard]] static const QStringList& writtenColumns();

    [[nodiscard]] static LabelColumns labelColumns(const Email& email);
    // A list of texts in its stored form.
    [[nodiscard]] static QString textListJson(const QStringList& texts);

    // Binds the values of `writtenColumns()` to the parameters from
    // `firstIndex` on; returns the index after the last one.
    static int bindWritten(SqliteStatement& statement, int firstIndex, const Email& email,
                           const QByteArray& encryptedBody, const LabelColumns& labels, const QDateTime& now);

    // The row as an `Email`, body decrypted. Throws `DatabaseError`
    // (invalidEntityData) when a required attribute is missing or unreadable,
    // and the encryption service's error unchanged when the body cannot be
    // opened. Optional attributes that cannot be read take their defaults.
    [[nodiscard]] static Email toEmail(const EmailRow& row, const EncryptionService& encryptionService);

    // Steps `statement` (selecting `EmailRow::columns()`) to its end and
    // converts every row, in order. Rows are read in chunks; while `workers`
    // convert one chunk this thread reads the next. `expectedRows`, when the
    // caller knows it, sizes the result at once. This thread waits for
    // `workers`, so it must not be one of them, nor may `workers` be a pool
    // whose threads run such reads. The encryption service must be safe to
    // share between threads.
    [[nodiscard]] static Conversions convertRows(SqliteStatement& statement, const EncryptionService& encryptionService,
                                                 QThreadPool& workers, qsizetype expectedRows = 0);
    // The same, taking the very message `earlier` holds for each row of a
    // known stamp (and the same id) instead of converting the row again:
    // an unchanged row costs its read and its digest alone.
    [[nodiscard]] static SharedConversions convertRows(SqliteStatement& statement,
                                                       const EncryptionService& encryptionService, QThreadPool& workers,
                                                       qsizetype expectedRows, const ConvertedRows& earlier);
};

} // namespace qm
