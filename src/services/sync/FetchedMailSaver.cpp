#include "services/sync/FetchedMailSaver.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "services/store/DatabaseService.h"
#include "services/store/MessageFault.h"

#include <QCoroTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Logs a failed save naming message `id`; true when the store as a whole
// failed, which `outcome` then carries.
bool storeFailed(const std::exception& error, const QString& id, const QString& logLine,
                 FetchedMailSaver::Outcome& outcome)
{
    AppLogger::general().debug(logLine, pub(id), pub(errorDescription(error)));
    if (isMessageFault(error))
        return false;
    outcome.error = errorDescription(error);
    return true;
}

} // namespace

QCoro::Task<FetchedMailSaver::Outcome> FetchedMailSaver::save(DatabaseService& database, QList<Email> emails,
                                                              int chunkSize, QString logLine)
{
    Outcome outcome;
    const qsizetype step = std::max(1, chunkSize);
    for (qsizetype first = 0; first < emails.size(); first += step) {
        if (first > 0) {
            QCoro::Task<void> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await nextTurn;
        }
        const Outcome chunk = saveChunk(database, emails.mid(first, step), logLine);
        outcome.saved += chunk.saved;
        if (chunk.error) {
            outcome.error = chunk.error;
            break;
        }
    }
    co_return outcome;
}

FetchedMailSaver::Outcome FetchedMailSaver::saveChunk(DatabaseService& database, const QList<Email>& emails,
                                                      const QString& logLine)
{
    Outcome outcome;
    if (emails.isEmpty())
        return outcome;
    try {
        database.saveFetchedEmails(emails);
        outcome.saved = int(emails.size());
        return outcome;
    } catch (const std::exception& error) {
        if (emails.size() == 1 || !isMessageFault(error)) {
            (void)storeFailed(error, emails.first().id, logLine, outcome);
            return outcome;
        }
    }
    // One message spoilt the transaction; it must not cost the others theirs.
    for (const Email& email : emails) {
        try {
            database.saveFetchedEmails({email});
            ++outcome.saved;
        } catch (const std::exception& error) {
            if (storeFailed(error, email.id, logLine, outcome))
                return outcome;
        }
    }
    return outcome;
}

} // namespace qm
