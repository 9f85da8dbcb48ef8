/*
 * Drives a window it does not own: the guarded pointer lets each operation do nothing once the
 * window is destroyed, and visibility changes are passed on to the visibilityChanged callback.
 */
#include "ui/reading/WindowQuickLookPanel.h"

#include <QGuiApplication>

namespace qm {

WindowQuickLookPanel::WindowQuickLookPanel(QWindow& window)
    : m_window(&window)
{
    m_visibility = QObject::connect(&window, &QWindow::visibleChanged, &window, [this] {
        if (visibilityChanged)
            visibilityChanged();
    });
}

WindowQuickLookPanel::~WindowQuickLookPanel()
{
    // The window can outlive the panel, and the connected lambda would then use a dead `this`.
    QObject::disconnect(m_visibility);
}

bool WindowQuickLookPanel::isVisible() const
{
    return m_window && m_window->isVisible();
}

void WindowQuickLookPanel::present()
{
    if (!m_window)
        return;
    QWindow* owner = m_window->transientParent();
    // A focused panel is not its own owner; it keeps its position instead.
    if (!owner && QGuiApplication::focusWindow() != m_window)
        owner = QGuiApplication::focusWindow();
    QRect frame(0, 0, width, height);
    if (owner)
        frame.moveCenter(owner->frameGeometry().center());
    else
        frame.moveTopLeft(m_window->position());
    m_window->setGeometry(frame);
    m_window->show();
    m_window->raise();
}

void WindowQuickLookPanel::close()
{
    if (m_window)
        m_window->hide();
}

} // namespace qm
