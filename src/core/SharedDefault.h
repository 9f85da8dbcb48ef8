#pragma once

#include <QtGlobal>

namespace qm {

// The one instance of `T` that the application's composition root built, for
// the few callers that reach a service through its `shared()` accessor. The
// root installs the instance when it builds it and removes it when it goes;
// nothing here constructs anything.
template <typename T>
class SharedDefault
{
public:
    [[nodiscard]] static T& get()
    {
        if (!s_instance)
            qFatal("No shared instance of this service: the application context has not been built");
        return *s_instance;
    }

    [[nodiscard]] static bool isInstalled() { return s_instance != nullptr; }

    static void install(T* instance) { s_instance = instance; }

private:
    static inline T* s_instance = nullptr;
};

} // namespace qm
