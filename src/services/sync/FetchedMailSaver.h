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
class FetchedMailSaver
{
public:
    struct Outcome
    {
        int saved = 0;
        // The first failure; its transaction left the store as it was.
        std::optional<QString> error;
    };

    // `logLine` takes the first id of a failed transaction and the error.
    [[nodiscard]] static QCoro::Task<Outcome> save(DatabaseService& database, QList<Email> emails, int chunkSize,
                                                   QString logLine);
};

} // namespace qm
