#pragma once

#include "ui/reading/QuickLookPanel.h"

namespace qm::test {

// A panel that only records: how often it was presented and whether it shows.
class FakeQuickLookPanel : public QuickLookPanel
{
public:
    [[nodiscard]] bool isVisible() const override { return m_visible; }
    void present() override
    {
        ++presented;
        setVisible(true);
    }
    void close() override { setVisible(false); }

    // The user's close button.
    void setVisible(bool visible)
    {
        if (visible == m_visible)
            return;
        m_visible = visible;
        if (visibilityChanged)
            visibilityChanged();
    }

    int presented = 0;

private:
    bool m_visible = false;
};

} // namespace qm::test
