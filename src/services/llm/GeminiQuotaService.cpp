#include "services/llm/GeminiQuotaService.h"

#include "platform/SettingsStore.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QString monthlyQuotaKey = u"geminiMonthlyQuota"_s;
const QString callsThisMonthKey = u"geminiCallsThisMonth"_s;
const QString resetDateKey = u"geminiQuotaResetDate"_s;

} // namespace

GeminiQuotaService::GeminiQuotaService(SettingsStore& settings, Clock clock)
    : m_settings(settings)
    , m_clock(std::move(clock))
    , m_geminiQuotaResetDate(m_clock.now())
    , m_quotaManager(m_geminiMonthlyQuota, m_geminiCallsThisMonth, m_geminiQuotaResetDate, m_clock)
{
}

void GeminiQuotaService::loadSettings()
{
    const qint64 storedQuota = m_settings.integer(monthlyQuotaKey).value_or(0);
    m_geminiMonthlyQuota = storedQuota == 0 ? defaultMonthlyQuota : storedQuota;
    m_geminiCallsThisMonth = m_settings.integer(callsThisMonthKey).value_or(0);
    if (const auto stored = m_settings.date(resetDateKey))
        m_geminiQuotaResetDate = *stored;
    m_quotaManager = QuotaManager(m_geminiMonthlyQuota, m_geminiCallsThisMonth, m_geminiQuotaResetDate, m_clock);
    notifyChange();
}

bool GeminiQuotaService::canMakeGeminiCall()
{
    const QuotaManager::Reservation reservation = m_quotaManager.tryReserveQuota();
    m_geminiCallsThisMonth = reservation.used;
    m_geminiQuotaResetDate = reservation.resetDate;
    if (reservation.success)
        saveQuotaSettings();
    notifyChange();
    return reservation.success;
}

void GeminiQuotaService::releaseGeminiQuota()
{
    m_quotaManager.releaseQuota();
    const QuotaManager::Status status = m_quotaManager.getStatus();
    m_geminiCallsThisMonth = status.used;
    m_geminiQuotaResetDate = status.resetDate;
    saveQuotaSettings();
    notifyChange();
}

// Saved with every request the model is sent: the document is written on a
// worker, so the requests never wait for the disk.
void GeminiQuotaService::saveQuotaSettings()
{
    m_settings.setIntegerInBackground(monthlyQuotaKey, m_geminiMonthlyQuota);
    m_settings.setIntegerInBackground(callsThisMonthKey, m_geminiCallsThisMonth);
    m_settings.setDateInBackground(resetDateKey, m_geminiQuotaResetDate);
}

void GeminiQuotaService::setGeminiMonthlyQuota(qint64 monthlyQuota)
{
    m_geminiMonthlyQuota = monthlyQuota;
    m_quotaManager.setMonthlyQuota(monthlyQuota);
    saveQuotaSettings();
    notifyChange();
}

void GeminiQuotaService::setGeminiCallsThisMonth(qint64 callsThisMonth)
{
    m_geminiCallsThisMonth = callsThisMonth;
    m_quotaManager.setCallsThisMonth(callsThisMonth);
    saveQuotaSettings();
    notifyChange();
}

void GeminiQuotaService::setGeminiQuotaResetDate(const QDateTime& quotaResetDate)
{
    m_geminiQuotaResetDate = quotaResetDate;
    m_quotaManager.setQuotaResetDate(quotaResetDate);
    saveQuotaSettings();
    notifyChange();
}

void GeminiQuotaService::setChangeHandler(ChangeHandler handler)
{
    m_changeHandler = std::move(handler);
}

void GeminiQuotaService::notifyChange() const
{
    if (m_changeHandler)
        m_changeHandler();
}

double GeminiQuotaService::getGeminiQuotaUtilization() const
{
    if (m_geminiMonthlyQuota < 1)
        return 0.0;
    return double(m_geminiCallsThisMonth) / double(m_geminiMonthlyQuota);
}

} // namespace qm
