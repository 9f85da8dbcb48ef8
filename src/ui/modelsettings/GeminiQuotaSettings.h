#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;

// The monthly Gemini call quota of the model settings: the cap, set by a
// slider and saved with the keeper at once, the calls counted this month
// against it, when the count starts again, and the reset of the count.
// Main thread.
class GeminiQuotaSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the model settings")
    Q_PROPERTY(int monthlyQuota READ monthlyQuota WRITE setMonthlyQuota NOTIFY changed)
    Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
    Q_PROPERTY(QString costText READ costText NOTIFY changed)
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    Q_PROPERTY(double usageFill READ usageFill NOTIFY changed)
    Q_PROPERTY(Level usageLevel READ usageLevel NOTIFY changed)
    Q_PROPERTY(QString resetText READ resetText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(bool remainingIsLow READ remainingIsLow NOTIFY changed)
    Q_PROPERTY(int minimumQuota MEMBER minimumQuota CONSTANT)
    Q_PROPERTY(int maximumQuota MEMBER maximumQuota CONSTANT)
    Q_PROPERTY(QString minimumQuotaText READ minimumQuotaText CONSTANT)
    Q_PROPERTY(QString maximumQuotaText READ maximumQuotaText CONSTANT)

public:
    // How full the month's quota is: green, orange, red.
    enum class Level { Normal, Warning, Critical };
    Q_ENUM(Level)

    static constexpr int minimumQuota = 1000;
    static constexpr int maximumQuota = 50000;

    GeminiQuotaSettings(AppState& state, Clock clock, QTimeZone timeZone, QObject* parent = nullptr);

    [[nodiscard]] int monthlyQuota() const;
    // Saved at once, and counts for the calls the running keeper allows.
    void setMonthlyQuota(int quota);
    // "Limit: 10000 calls/month".
    [[nodiscard]] QString limitText() const;
    // "≈ $1.00/month".
    [[nodiscard]] QString costText() const;
    // "<calls> / <cap>".
    [[nodiscard]] QString usageText() const;
    // Calls over cap; 0 for a cap below 1; above 1 when the count passed it.
    [[nodiscard]] double usage() const;
    // The bar's fill: the usage kept within the bar.
    [[nodiscard]] double usageFill() const;
    [[nodiscard]] Level usageLevel() const;
    // "Resets: " and the day of the next reset.
    [[nodiscard]] QString resetText() const;
    // "<n> remaining", never below 0.
    [[nodiscard]] QString remainingText() const;
    // Red from 999 left down.
    [[nodiscard]] bool remainingIsLow() const;
    // The slider's ends, written as every other figure here: "1000", "50000".
    [[nodiscard]] static QString minimumQuotaText();
    [[nodiscard]] static QString maximumQuotaText();

    // The count back to 0 from now on, saved.
    Q_INVOKABLE void resetUsage();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppState> m_state;
    Clock m_clock;
    QTimeZone m_timeZone;
};

} // namespace qm
