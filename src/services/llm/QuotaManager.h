#pragma once

#include "core/Clock.h"

#include <QDateTime>

namespace qm {

// The keeper of the user's monthly limit on Gemini calls. Every call reserves
// one unit first and gives it back when the request fails. Month boundaries
// are found lazily, by a reservation or a status read. Main thread only: each
// operation runs to its end without suspending, so reservations of concurrent
// tasks never share the last unit.
class QuotaManager
{
public:
    struct Reservation
    {
        bool success = false;
        // Calls this month after the operation (unchanged when refused).
        qint64 used = 0;
        QDateTime resetDate;
    };

    struct Status
    {
        qint64 used = 0;
        qint64 total = 0;
        qint64 remaining = 0;
        QDateTime resetDate;
    };

    // The values are taken as they are: a count above the limit refuses every
    // reservation until the next reset.
    QuotaManager(qint64 monthlyQuota, qint64 callsThisMonth, QDateTime quotaResetDate, Clock clock = Clock::system());

    // Starts a new month when due, then takes one call if one is left.
    [[nodiscard]] Reservation tryReserveQuota();
    // Gives one call back; never below 0.
    void releaseQuota();
    // Starts a new month when due, then reports the counters.
    [[nodiscard]] Status getStatus();

    // A limit, count or reset date the user changed counts from the next
    // reservation on.
    void setMonthlyQuota(qint64 monthlyQuota);
    void setCallsThisMonth(qint64 callsThisMonth);
    void setQuotaResetDate(const QDateTime& quotaResetDate);
    [[nodiscard]] qint64 monthlyQuota() const { return m_monthlyQuota; }

private:
    // When the reset date has come: the count starts again at 0 and the reset
    // date moves on by whole calendar months (local time, a missing day
    // becoming the month's last) until it lies in the future.
    void checkAndResetIfNeeded();

    qint64 m_monthlyQuota;
    qint64 m_callsThisMonth;
    QDateTime m_quotaResetDate;
    Clock m_clock;
};

} // namespace qm
