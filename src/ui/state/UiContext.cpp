#include "ui/state/UiContext.h"

#include <QtGlobal>

namespace qm {

UiContext::UiContext(const AppContext& context)
{
    if (s_current)
        qFatal("A user interface context is already installed");
    s_current = &context;
}

UiContext::~UiContext()
{
    s_current = nullptr;
}

const AppContext& UiContext::appContext()
{
    if (!s_current)
        qFatal("No user interface context: build one before loading a screen");
    return *s_current;
}

} // namespace qm
