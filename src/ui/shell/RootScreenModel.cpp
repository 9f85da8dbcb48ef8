#include "ui/shell/RootScreenModel.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "ui/state/UiContext.h"

namespace qm {

RootScreenModel::RootScreenModel(QObject* parent)
    : RootScreenModel(*UiContext::appContext().appState().processing(), parent)
{
}

RootScreenModel::RootScreenModel(ProcessingState& processing, QObject* parent)
    : QObject(parent)
    , m_processing(&processing)
{
    connect(&processing, &ProcessingState::databaseCorruptionChanged, this, &RootScreenModel::update);
    connect(&processing, &ProcessingState::isStartingUpChanged, this, &RootScreenModel::update);
    connect(&processing, &ProcessingState::isUnlockingChanged, this, &RootScreenModel::update);
    connect(&processing, &ProcessingState::unlockErrorChanged, this, &RootScreenModel::update);
    update();
}

RootScreenModel::Screen RootScreenModel::choose(bool hasDatabaseCorruption, bool isStartingUp, bool isUnlocking,
                                                bool hasUnlockError)
{
    if (hasDatabaseCorruption)
        return Screen::Recovery;
    if (isStartingUp || isUnlocking || hasUnlockError)
        return Screen::Lock;
    return Screen::Shell;
}

void RootScreenModel::update()
{
    if (!m_processing)
        return;
    const Screen screen = choose(m_processing->databaseCorruption().has_value(), m_processing->isStartingUp(),
                                 m_processing->isUnlocking(), m_processing->unlockError() != nullptr);
    if (screen == m_screen)
        return;
    m_screen = screen;
    Q_EMIT screenChanged();
}

} // namespace qm
