#include "ui/common/SlicedIncubation.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace qm {

namespace {

int thirdOfAFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal rate = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60.0;
    return std::max(1, int(1000.0 / rate / 3.0));
}

} // namespace

SlicedIncubation::SlicedIncubation(QObject* parent)
    : QObject(parent)
    , m_slice(thirdOfAFrame())
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &SlicedIncubation::incubateSlice);
}

void SlicedIncubation::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_next.isActive())
        m_next.start();
}

void SlicedIncubation::incubateSlice()
{
    incubateFor(m_slice);
    if (incubatingObjectCount() > 0)
        m_next.start();
}

} // namespace qm
