#pragma once

#include <functional>

namespace qm {

// The floating window Quick Look shows its preview in.
class QuickLookPanel
{
public:
    static constexpr int width = 600;
    static constexpr int height = 500;

    virtual ~QuickLookPanel() = default;

    [[nodiscard]] virtual bool isVisible() const = 0;
    // Shows the panel at its standard size over the middle of the main
    // window, in front of it, leaving the keyboard focus where it is.
    virtual void present() = 0;
    virtual void close() = 0;

    // Called when the panel shows or hides, also when the user closes it.
    std::function<void()> visibilityChanged;
};

} // namespace qm
