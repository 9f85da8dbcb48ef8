#pragma once

#include "models/Email.h"
#include "platform/sqlite/SqliteErrorObserver.h"
#include "services/store/ConvertedRows.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

class QThreadPool;

namespace qm {

class EncryptionService;

// The long reads of message rows. Each call opens a read connection of its
// own, collects the rows, converts them in parallel on `workers` and returns
// plain values, so it belongs on a worker thread, never one of `workers`
// (see `EmailRowCodec::convertRows`). A cheap value: copy it to the worker.
//
// The status reads pick rows that count as in the inbox (flag true or never
// reported); a limit below 1 reads nothing. Rows that cannot be converted
// are left out of the status and archive reads without a word.
class EmailBackgroundReads
{
public:
    // `observer` is told, on the worker, of each failure of a read.
    EmailBackgroundReads(QString storePath, const EncryptionService& encryptionService, QThreadPool& workers,
                         SqliteErrorObserver observer = {});

    // Every row, newest first; unconvertible rows are skipped and counted.
    [[nodiscard]] QList<Email> allEmails() const;
    // The same, taking the message `earlier` made of each row unchanged since.
    [[nodiscard]] SharedConversions allEmails(const ConvertedRows& earlier) const;
    // The newest `limit` rows, newest first, found through the account index
    // without reading the others; unconvertible rows are skipped.
    [[nodiscard]] QList<Email> newestEmails(int limit) const;
    // The account ids the rows hold, as stored; read from the account index.
    [[nodiscard]] QSet<QString> storedAccountIds() const;
    // One thread of one account, oldest first. A row with missing data is
    // skipped; a body that cannot be decrypted fails the whole read.
    [[nodiscard]] QList<Email> conversation(const QString& conversationId, const QUuid& accountId) const;
    // Least recently synced first.
    [[nodiscard]] QList<Email> needingStatusVerification(const QUuid& accountId, int limit) const;
    // Received at or after `cutoff`, newest first.
    [[nodiscard]] QList<Email> recentForStatusCheck(const QUuid& accountId, int limit, const QDateTime& cutoff) const;
    // Received in [from, to), oldest first.
    [[nodiscard]] QList<Email> inWindowForStatusCheck(const QUuid& accountId, const QDateTime& from,
                                                      const QDateTime& to, int limit) const;
    // Out of the inbox since before `cutoff`, every account.
    [[nodiscard]] QList<Email> archived(const QDateTime& cutoff) const;

private:
    QString m_storePath;
    const EncryptionService* m_encryptionService;
    QThreadPool* m_workers;
    SqliteErrorObserver m_observer;
};

} // namespace qm
