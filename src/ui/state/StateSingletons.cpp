#include "ui/state/StateSingletons.h"

#include "app/AppContext.h"
#include "ui/state/UiContext.h"

namespace qm {

AppState& uiAppState()
{
    return UiContext::appContext().appState();
}

EmailProcessor& uiEmailProcessor()
{
    return UiContext::appContext().emailProcessor();
}

} // namespace qm
