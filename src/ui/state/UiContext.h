#pragma once

namespace qm {

class AppContext;

// The application context whose state and services the screens show. The
// program, and each test that builds screens, makes one for the life of its
// QML engine; the state singletons and the view-models that QML creates take
// their dependencies from it. One at a time, main thread only.
class UiContext
{
public:
    explicit UiContext(const AppContext& context);
    ~UiContext();

    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // The context of the UiContext that lives now; fatal when none does,
    // since no screen can work without one.
    [[nodiscard]] static const AppContext& appContext();

private:
    static inline const AppContext* s_current = nullptr;
};

} // namespace qm
