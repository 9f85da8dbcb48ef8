/*
 * Presents the monthly call cap, the calls counted and the reset date as texts and numbers for the
 * UI. No figure is stored here: each getter reads the preferences anew, and their three change
 * signals are merged into the one signal that the non-constant properties share. The bar's fill
 * and its level both derive from the same usage ratio. The AppState must be alive whenever a
 * getter runs.
 */
#include "ui/modelsettings/GeminiQuotaSettings.h"

#include "core/CountText.h"
#include "core/DateTexts.h"
#include "services/llm/GeminiQuotaService.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

GeminiQuotaSettings::GeminiQuotaSettings(AppState& state, Clock clock, QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_clock(std::move(clock))
    , m_timeZone(std::move(timeZone))
{
    Preferences* preferences = state.preferences();
    // One loop can hold the three signals because their member pointers have the same type.
    for (const auto signal : {&Preferences::geminiMonthlyQuotaChanged, &Preferences::geminiCallsThisMonthChanged,
                              &Preferences::geminiQuotaResetDateChanged})
        connect(preferences, signal, this, &GeminiQuotaSettings::changed);
}

int GeminiQuotaSettings::monthlyQuota() const
{
    return int(m_state->preferences()->geminiMonthlyQuota());
}

void GeminiQuotaSettings::setMonthlyQuota(int quota)
{
    if (quota == monthlyQuota())
        return;
    m_state->preferences()->geminiQuota().setGeminiMonthlyQuota(quota);
}

QString GeminiQuotaSettings::limitText() const
{
    return u"Limit: "_s + numberText(m_state->preferences()->geminiMonthlyQuota()) + u" calls/month"_s;
}

QString GeminiQuotaSettings::costText() const
{
    // The price is 0.0001 dollars a call, so a cap of 10000 gives 1.00 and a cap of 1000 gives
    // 0.10.
    return u"\u2248 $"_s + QString::number(double(m_state->preferences()->geminiMonthlyQuota()) * 0.0001, 'f', 2)
           + u"/month"_s;
}

QString GeminiQuotaSettings::usageText() const
{
    const Preferences& preferences = *m_state->preferences();
    return numberText(preferences.geminiCallsThisMonth()) + u" / "_s + numberText(preferences.geminiMonthlyQuota());
}

double GeminiQuotaSettings::usage() const
{
    return m_state->preferences()->geminiQuota().getGeminiQuotaUtilization();
}

double GeminiQuotaSettings::usageFill() const
{
    // A usage of 1.2 fills the bar to 1.0; usageLevel() works from the unclamped ratio.
    return std::clamp(usage(), 0.0, 1.0);
}

GeminiQuotaSettings::Level GeminiQuotaSettings::usageLevel() const
{
    const double used = usage();
    // Both limits are exclusive: 9000 calls of 10000 is still Warning and 9001 is Critical, while
    // 7500 is still Normal.
    if (used > 0.9)
        return Level::Critical;
    if (used > 0.75)
        return Level::Warning;
    return Level::Normal;
}

QString GeminiQuotaSettings::resetText() const
{
    // The keeper keeps the moment of the next reset, and moves it on a month
    // at a time at its first check after it: one not passed yet is the next.
    const QDateTime now = m_clock.now();
    // Converted first, so that the month steps and the day shown follow this time zone's calendar.
    QDateTime next = m_state->preferences()->geminiQuotaResetDate().toTimeZone(m_timeZone);
    // A stored 10 January seen on 5 March steps to 10 February and then 10 March. A date equal to
    // now counts as passed. An invalid date skips the loop and gives the "Next month" text.
    while (next.isValid() && next <= now)
        next = next.addMonths(1);
    return u"Resets: "_s + (next.isValid() ? shownDate(next.date()) : u"Next month"_s);
}

QString GeminiQuotaSettings::remainingText() const
{
    const Preferences& preferences = *m_state->preferences();
    const qint64 left = preferences.geminiMonthlyQuota() - preferences.geminiCallsThisMonth();
    // With 10050 calls against a cap of 10000 the difference is -50, shown as 0.
    return numberText(std::max<qint64>(0, left)) + u" remaining"_s;
}

QString GeminiQuotaSettings::minimumQuotaText()
{
    return numberText(minimumQuota);
}

QString GeminiQuotaSettings::maximumQuotaText()
{
    return numberText(maximumQuota);
}

bool GeminiQuotaSettings::remainingIsLow() const
{
    const Preferences& preferences = *m_state->preferences();
    // The difference is not clamped, so a count past the cap is low as well; 1000 left is not low,
    // 999 is.
    return preferences.geminiMonthlyQuota() - preferences.geminiCallsThisMonth() <= 999;
}

void GeminiQuotaSettings::resetUsage()
{
    GeminiQuotaService& quota = m_state->preferences()->geminiQuota();
    quota.setGeminiCallsThisMonth(0);
    // Since resetText() steps past any date not later than now, a reset on 10 March reads as 10
    // April.
    quota.setGeminiQuotaResetDate(m_clock.now());
    // Saved last, so that the zero count and the new date are written together.
    m_state->saveSettings();
}

} // namespace qm
