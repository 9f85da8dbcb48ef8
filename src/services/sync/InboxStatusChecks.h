#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/ImportProgress.h"
#include "services/sync/BackgroundSyncConfig.h"
#include "services/sync/StatusReconciliationResult.h"

#include <QHash>
#include <QList>

#include <QCoro/QCoroTask>

#include <functional>

namespace qm {

class DatabaseService;
class SystemStateMonitor;
struct SyncPassContext;

// Finds stored inbox messages that left the inbox elsewhere: picks stored
// messages still counted in the inbox, asks the provider in one batched call
// which are still there, records every answer (the others as archived now)
// and has the caller reload its mail when something left. Three selections:
// the newest of the last 7 days, one window of older mail per run walked by
// a per-account cursor, and the 500 verified longest ago. One result per
// account checked; none throws. The program's end stops a check as a
// cancel would: the account it cut off is left out, without a result, and
// no later account is asked.
class InboxStatusChecks
{
public:
    // Reloads the caller's messages from the store.
    using ReloadEmails = std::function<QCoro::Task<void>()>;

    static constexpr int recentWindowDays = 7;
    static constexpr int reconciliationLimit = 500;
    static constexpr int firstHistoricalDays = 30;

    InboxStatusChecks(SyncPassContext& context, SystemStateMonitor& monitor);

    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performRecentEmailStatusCheck(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload, BackgroundSyncConfig config);
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performHistoricalWindowStatusCheck(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload,
        QHash<QUuid, ImportProgress> importProgress, BackgroundSyncConfig config);
    // Runs whatever the configuration and the machine say.
    [[nodiscard]] QCoro::Task<QList<StatusReconciliationResult>> performStatusReconciliation(
        QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload);

private:
    enum class Kind { recent, historical, reconciliation };
    struct Window
    {
        QDateTime start;
        QDateTime end;
    };
    struct Request
    {
        Kind kind = Kind::recent;
        int limit = 0;
        Window window;
    };

    [[nodiscard]] bool accountDisabled(const EmailAccount& account, Kind kind) const;
    [[nodiscard]] bool mayRunLightweight(Kind kind, const BackgroundSyncConfig& config);
    [[nodiscard]] QCoro::Task<QList<Email>> selectEmails(Request request, QUuid accountId, DatabaseService& database);
    // None when the program's end cut the request off.
    [[nodiscard]] QCoro::Task<std::optional<StatusReconciliationResult>> check(Request request, EmailAccount account,
                                                                               DatabaseService& database,
                                                                               ReloadEmails reload);
    [[nodiscard]] QCoro::Task<std::optional<StatusReconciliationResult>> checkHistoricalWindow(
        EmailAccount account, DatabaseService& database, ReloadEmails reload,
        QHash<QUuid, ImportProgress> importProgress, BackgroundSyncConfig config);
    void setCursor(const QString& key, const std::optional<QDateTime>& cursor);

    SyncPassContext& m_context;
    SystemStateMonitor& m_monitor;
};

} // namespace qm
