#include "services/sync/FetchedMailSaver.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "services/store/DatabaseService.h"

#include <QCoroTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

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
        const QList<Email> chunk = emails.mid(first, step);
        try {
            database.saveFetchedEmails(chunk);
            outcome.saved += int(chunk.size());
        } catch (const std::exception& error) {
            const QString description = errorDescription(error);
            AppLogger::general().debug(logLine, pub(chunk.first().id), pub(description));
            if (!outcome.error)
                outcome.error = description;
        }
    }
    co_return outcome;
}

} // namespace qm
