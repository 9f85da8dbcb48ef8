#pragma once

#include "ui/reading/QuickLookPanel.h"

#include <QMetaObject>
#include <QPointer>
#include <QWindow>

namespace qm {

// Quick Look in a tool window of its own, centred on the window it belongs
// to (its transient parent, else the focused window). Where the desktop
// places windows itself (Wayland), it keeps the size and lets it.
class WindowQuickLookPanel : public QuickLookPanel
{
public:
    explicit WindowQuickLookPanel(QWindow& window);
    ~WindowQuickLookPanel() override;

    [[nodiscard]] bool isVisible() const override;
    void present() override;
    void close() override;

private:
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_visibility;
};

} // namespace qm
