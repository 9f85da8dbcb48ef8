#include "ui/common/ModalCover.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace qm {

namespace {

// Whether `window` is one of those `modal` stands on: its transient parent,
// or theirs, and so on.
bool standsOn(const QWindow& modal, const QWindow* window)
{
    for (const QWindow* parent = modal.transientParent(); parent; parent = parent->transientParent()) {
        if (parent == window)
            return true;
    }
    return false;
}

} // namespace

ModalCover::ModalCover(QObject* attachee)
    : QObject(attachee)
    , m_item(qobject_cast<QQuickItem*>(attachee))
{
    if (m_item)
        connect(m_item, &QQuickItem::windowChanged, this, &ModalCover::update);
    // A window coming or going is news to every screen.
    qApp->installEventFilter(this);
    update();
}

ModalCover::~ModalCover()
{
    qApp->removeEventFilter(this);
}

bool ModalCover::isBlocked(const QWindow& window)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [&window](const QWindow* other) {
        if (other == &window || !other->isVisible())
            return false;
        return other->modality() == Qt::ApplicationModal
               || (other->modality() == Qt::WindowModal && standsOn(*other, &window));
    });
}

bool ModalCover::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType())
        // Once the window's own handling of the event is done.
        QTimer::singleShot(0, this, &ModalCover::update);
    return false;
}

void ModalCover::update()
{
    const QQuickWindow* window = m_item ? m_item->window() : nullptr;
    const bool covered = window && isBlocked(*window);
    if (covered == std::exchange(m_covered, covered))
        return;
    Q_EMIT coveredChanged();
}

} // namespace qm
