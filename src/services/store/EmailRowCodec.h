#pragma once

#include "models/Email.h"
#include "services/store/EmailRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <exception>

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

    // The outcome of converting one row: the message, or why it failed.
    struct Conversion
    {
        std::optional<Email> email;
        std::exception_ptr error;
    };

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

    // Every row converted, in order, spread over the worker threads; the
    // encryption service must be safe to share between threads. Each row is
    // released as soon as it is converted, so a large read holds the sealed
    // and the opened bodies at once only briefly.
    [[nodiscard]] static QList<Conversion> convertAll(QList<EmailRow> rows,
                                                      const EncryptionService& encryptionService);
};

} // namespace qm
