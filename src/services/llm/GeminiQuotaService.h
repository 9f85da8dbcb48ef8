#pragma once

#include "core/Clock.h"
#include "services/llm/QuotaManager.h"

#include <QDateTime>

#include <functional>

namespace qm {

class SettingsStore;

// The application's side of the monthly Gemini quota: the keeper, the copies
// of its counters that the screens show, and their three settings keys
// ("geminiMonthlyQuota", "geminiCallsThisMonth", "geminiQuotaResetDate").
// After every reservation and release the copies take the keeper's values;
// a copy the user changes reaches the keeper at once, so the keeper never
// writes an older count or date back over it. Main thread only.
class GeminiQuotaService
{
public:
    static constexpr qint64 defaultMonthlyQuota = 10000;

    // Called after anything that may have changed the copies.
    using ChangeHandler = std::function<void()>;

    // Starts from the defaults: limit 10000, no calls, reset date now.
    GeminiQuotaService(SettingsStore& settings, Clock clock = Clock::system());

    // Reads the three keys (a limit of 0 or none reads as 10000, a missing
    // count as 0, a missing reset date keeps the current one) and rebuilds
    // the keeper from them.
    void loadSettings();

    // Reserves one call. The copies take the keeper's answer either way; only
    // a granted reservation is saved.
    [[nodiscard]] bool canMakeGeminiCall();
    // Gives back a call whose request failed, and saves.
    void releaseGeminiQuota();
    // Writes the three keys from the copies: at once in memory, on a worker
    // to disk.
    void saveQuotaSettings();

    // The user's new limit, count or reset date: counts at once for the
    // keeper too, and is saved.
    void setGeminiMonthlyQuota(qint64 monthlyQuota);
    void setGeminiCallsThisMonth(qint64 callsThisMonth);
    void setGeminiQuotaResetDate(const QDateTime& quotaResetDate);

    // One observer at a time; an empty handler removes it.
    void setChangeHandler(ChangeHandler handler);

    [[nodiscard]] qint64 geminiMonthlyQuota() const { return m_geminiMonthlyQuota; }
    [[nodiscard]] qint64 geminiCallsThisMonth() const { return m_geminiCallsThisMonth; }
    [[nodiscard]] const QDateTime& geminiQuotaResetDate() const { return m_geminiQuotaResetDate; }
    // Calls this month as a fraction of the limit; 0 for a limit below 1.
    [[nodiscard]] double getGeminiQuotaUtilization() const;

private:
    void notifyChange() const;

    SettingsStore& m_settings;
    Clock m_clock;
    qint64 m_geminiMonthlyQuota = defaultMonthlyQuota;
    qint64 m_geminiCallsThisMonth = 0;
    QDateTime m_geminiQuotaResetDate;
    QuotaManager m_quotaManager;
    ChangeHandler m_changeHandler;
};

} // namespace qm
