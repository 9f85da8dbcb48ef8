#pragma once

#include <QObject>
#include <QTimer>

namespace qm {

// The one timer that moves every relative time on screen ("5 min") along:
// it ticks once a minute for as long as the application lives, so the
// screens that show such times redraw them together. Main thread only.
class MinuteTick : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds interval{60};

    // The application's tick, made on first use and owned by the
    // application object.
    [[nodiscard]] static MinuteTick& shared();

    // Ticks now, as the timer does; tests move time along with it.
    void tick();

Q_SIGNALS:
    void ticked();

private:
    explicit MinuteTick(QObject* parent);

    QTimer m_timer;
};

} // namespace qm
