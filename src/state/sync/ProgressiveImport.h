#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "models/ImportProgress.h"
#include "platform/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace qm {

class AppState;
class DatabaseService;
class EmailFetchService;
class NetworkMonitor;
class RefreshTokenPersistence;
struct Email;

// Brings older mail into the store a week at a time after each incremental
// sync: the next chunk of one account whose history is not yet imported as
// far back as the user wants, at most 500 messages, stored as fetched (the
// next categorisation picks them up). Also answers which accounts still
// need it and the combined progress the import banner shows.
//
// A chunk moves the account's record back only as far as the mail is
// really in the store: a chunk the store could not take leaves it (a message
// the store refuses on its own is skipped), and a chunk cut off at 500
// messages counts as done only from the day after the earliest day it
// reached, so the next chunk takes that day again; when all 500 fell on the
// chunk's last day, only that day counts as done. Main thread only.
class ProgressiveImport : public QObject
{
    Q_OBJECT

public:
    static constexpr int chunkDays = 7;
    static constexpr int maxEmailsPerChunk = 500;

    struct Services
    {
        EmailFetchService& fetch;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
        NetworkMonitor& network;
        Clock clock;
    };

    // The least advanced unfinished record, and how many of how many
    // accounts are unfinished.
    struct Aggregate
    {
        ImportProgress progress;
        int incompleteCount = 0;
        int totalCount = 0;
    };

    ProgressiveImport(AppState& state, Services services, QObject* parent = nullptr);

    // The listed accounts whose import is unfinished and not set to a manual
    // range, in list order; none while the automatic import is off.
    [[nodiscard]] QList<EmailAccount> accountsNeedingProgressiveImport() const;
    // Over every listed account, whatever its mode; none when all are done
    // or no account is listed.
    [[nodiscard]] std::optional<Aggregate> aggregateImportProgress() const;
    // Imports the next chunk of the first account that needs it; `stop` ends
    // its listing's waits and requests, and the chunk stays to do, as the
    // program's end does. Nothing starts once `stop` is cancelled. Never
    // throws.
    [[nodiscard]] QCoro::Task<void> performAutoProgressiveImport(CancelToken stop = {});

private:
    // Where the chunk counts as imported from: its start, unless it was cut
    // off by the message limit.
    [[nodiscard]] QDateTime importedFrom(const ImportProgress::DateRange& range, const QList<Email>& fetched,
                                         const EmailAccount& account) const;
    void recordRange(const QUuid& accountId, const QDateTime& from, const QDateTime& to);

    AppState& m_state;
    Services m_services;
};

} // namespace qm
