#pragma once

#include "models/Email.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class DatabaseService;

// Stores just-fetched copies through the store's fetched-copy save, which
// keeps what the program added to a stored message (category, labels,
// summary, phishing verdict). The copies go in transactions of `chunkSize`
// with the event loop free between them, so a large window neither blocks
// the interface nor costs one transaction per message.
//
// A transaction that the store refuses for one message's sake is saved
// again one message at a time: a message the store refuses is logged and
// skipped, and the others are stored. A failure of the store as a whole ends
// the save and is the outcome's error; a checkpoint that depends on the
// mail being stored must then stay where it was.
class FetchedMailSaver
{
public:
    struct Outcome
    {
        int saved = 0;
        // The failure of the store as a whole that ended the save.
        std::optional<QString> error;
    };

    // `logLine` takes the id of a message that could not be stored and the
    // error.
    [[nodiscard]] static QCoro::Task<Outcome> save(DatabaseService& database, QList<Email> emails, int chunkSize,
                                                   QString logLine);
    // One chunk, at once: one transaction, or one per message after a refused
    // message.
    [[nodiscard]] static Outcome saveChunk(DatabaseService& database, const QList<Email>& emails,
                                           const QString& logLine);
};

} // namespace qm
