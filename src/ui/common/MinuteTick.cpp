#include "ui/common/MinuteTick.h"

#include <QCoreApplication>
#include <QPointer>

namespace qm {

MinuteTick::MinuteTick(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTick::tick);
    m_timer.start();
}

MinuteTick& MinuteTick::shared()
{
    // Parented to the application so that its timer stops before the
    // event loop's thread data goes.
    static QPointer<MinuteTick> instance;
    if (!instance)
        instance = new MinuteTick(QCoreApplication::instance());
    return *instance;
}

void MinuteTick::tick()
{
    Q_EMIT ticked();
}

} // namespace qm
