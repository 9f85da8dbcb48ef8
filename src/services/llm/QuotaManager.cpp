#include "services/llm/QuotaManager.h"

#include "core/AppLogger.h"

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

QuotaManager::QuotaManager(qint64 monthlyQuota, qint64 callsThisMonth, QDateTime quotaResetDate, Clock clock)
    : m_monthlyQuota(monthlyQuota)
    , m_callsThisMonth(callsThisMonth)
    , m_quotaResetDate(std::move(quotaResetDate))
    , m_clock(std::move(clock))
{
}

void QuotaManager::checkAndResetIfNeeded()
{
    const QDateTime now = m_clock.now();
    if (m_quotaResetDate.isValid() && now < m_quotaResetDate)
        return;
    m_callsThisMonth = 0;
    // A date that cannot be read starts the month now rather than resetting
    // the count at every check.
    QDateTime next = m_quotaResetDate.isValid() ? m_quotaResetDate.toLocalTime() : now.toLocalTime();
    do {
        const QDateTime following = next.addMonths(1);
        if (!following.isValid())
            return;
        next = following;
    } while (next <= now);
    m_quotaResetDate = next;
    AppLogger::llm().info(u"Quota reset for new month. Next reset: %1"_s, pub(next.toString(Qt::ISODate)));
}

QuotaManager::Reservation QuotaManager::tryReserveQuota()
{
    checkAndResetIfNeeded();
    const bool success = m_callsThisMonth < m_monthlyQuota;
    if (success) {
        ++m_callsThisMonth;
        AppLogger::llm().debug(u"Quota reserved: %1/%2"_s, m_callsThisMonth, m_monthlyQuota);
    } else {
        AppLogger::llm().error(u"Quota exceeded: %1/%2"_s, m_callsThisMonth, m_monthlyQuota);
    }
    return {success, m_callsThisMonth, m_quotaResetDate};
}

void QuotaManager::releaseQuota()
{
    if (m_callsThisMonth < 1)
        return;
    --m_callsThisMonth;
    AppLogger::llm().debug(u"Quota released: %1/%2"_s, m_callsThisMonth, m_monthlyQuota);
}

QuotaManager::Status QuotaManager::getStatus()
{
    checkAndResetIfNeeded();
    return {m_callsThisMonth, m_monthlyQuota, std::max<qint64>(m_monthlyQuota - m_callsThisMonth, 0), m_quotaResetDate};
}

void QuotaManager::setMonthlyQuota(qint64 monthlyQuota)
{
    m_monthlyQuota = monthlyQuota;
}

void QuotaManager::setCallsThisMonth(qint64 callsThisMonth)
{
    m_callsThisMonth = callsThisMonth;
}

void QuotaManager::setQuotaResetDate(const QDateTime& quotaResetDate)
{
    m_quotaResetDate = quotaResetDate;
}

} // namespace qm
