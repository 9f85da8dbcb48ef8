#include "state/AppState.h"

#include "platform/SettingsStore.h"
#include "services/content/ConversationService.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailCountsFeed.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/tasks/TaskState.h"

namespace qm {

namespace {

constexpr QStringView keptWarningKey = u"settingsWarningAfterRestart";

} // namespace

AppState::AppState(const Services& services, bool autoLoad, QObject* parent)
    : QObject(parent)
    , m_settings(services.settings)
    , m_autoLoad(autoLoad)
    , m_processing(std::make_unique<ProcessingState>())
    , m_accounts(std::make_unique<AccountsState>(services.settings, services.database))
    , m_preferences(std::make_unique<Preferences>(services.settings, services.keychain, services.encryption,
                                                  services.quota, services.http, services.endpoints, services.clock,
                                                  services.timeZone))
    , m_mail(std::make_unique<MailState>(
          services.database, services.encryption, services.settings, services.settingsFolder,
          MailStateOptions{.summarizer = &ConversationService::batchConversationSummaries}))
    , m_tasks(std::make_unique<TaskState>(services.tasks, services.settings, services.clock))
    , m_selection(std::make_unique<SelectionState>(services.clock))
    , m_counts(std::make_unique<MailCounts>())
{
    if (!services.settings.loadError().isEmpty())
        m_processing->setSettingsWarning(services.settings.loadError());
    // A warning the last run could not show before it restarted, shown once.
    if (const std::optional<QString> kept = services.settings.string(keptWarningKey.toString())) {
        if (!m_processing->settingsWarning())
            m_processing->setSettingsWarning(*kept);
        services.settings.remove(keptWarningKey.toString());
    }
    feedMailCounts(*m_counts, *m_mail, *m_tasks, *m_accounts, *m_preferences);
    // The reload merge keeps only the mail of connected accounts.
    connect(m_accounts.get(), &AccountsState::accountsChanged, m_mail.get(),
            [this] { m_mail->setActiveAccounts(m_accounts->accounts()); });
}

AppState::~AppState() = default;

void AppState::saveSettings()
{
    m_accounts->saveSettings();
    m_preferences->saveSettings();
}

void AppState::warnAboutSettingsAcrossRestart(const QString& text)
{
    m_processing->setSettingsWarning(text);
    m_settings.setString(keptWarningKey.toString(), text);
}

} // namespace qm
