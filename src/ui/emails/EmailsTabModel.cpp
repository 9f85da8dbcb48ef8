/*
 * Builds the five parts of the emails tab and hands them the services they share. QML uses the
 * constructor that draws these from the app context; the other takes them from its caller. The
 * parts are children of the model, so Qt deletes them with it.
 */
#include "ui/emails/EmailsTabModel.h"

#include "app/AppContext.h"
#include "ui/state/UiContext.h"

#include <utility>

namespace qm {

namespace {

// The values are matched by position, so their order must follow the fields of Dependencies. The
// time zone comes last and is left to its default, the system's.
EmailsTabModel::Dependencies tabFromContext()
{
    const AppContext& context = UiContext::appContext();
    return {context.appState(),
            context.emailProcessor(),
            context.manualSyncRun(),
            context.networkMonitor(),
            context.settings(),
            context.accountReauthentication(),
            context.refreshTokenPersistence(),
            context.messageActions(),
            context.paneFilterMaker(),
            context.ollamaServiceFactory(),
            context.clock()};
}

} // namespace

EmailsTabModel::EmailsTabModel(QObject* parent)
    : EmailsTabModel(tabFromContext(), parent)
{
}

EmailsTabModel::EmailsTabModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
{
    AppState& state = dependencies.state;
    m_status = new EmailsTabStatus(state, dependencies.processor, dependencies.run, dependencies.network,
                                   std::move(dependencies.clock), dependencies.timeZone, this);
    m_pane = new EmailsPane(state, dependencies.actions, dependencies.paneFilters, this);
    // The alerts come before the sheets, and both before the run control, because each later part
    // takes a reference to the earlier ones; a pointer dereferenced sooner would still be null.
    m_alerts = new EmailsTabAlerts(state, dependencies.processor, dependencies.reauthentication,
                                   dependencies.refreshTokens, this);
    m_sheets = new EmailsTabSheets({state, dependencies.processor, dependencies.run, dependencies.settings,
                                    std::move(dependencies.ollama), *m_alerts},
                                   this);
    m_run = new EmailsRunControl(state, dependencies.run, *m_alerts, *m_sheets, this);
}

EmailsTabModel::~EmailsTabModel() = default;

} // namespace qm
