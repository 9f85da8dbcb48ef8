#include "ui/emails/EmailsTabSheets.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "platform/SettingsStore.h"
#include "services/llm/CategoryAnalyzer.h"
#include "services/llm/LLMProvider.h"
#include "services/llm/OllamaService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessor.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/emails/CategorySuggestionsModel.h"
#include "ui/emails/EmailsTabAlerts.h"
#include "ui/onboarding/OnboardingViewModel.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

EmailsTabSheets::EmailsTabSheets(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_processor(dependencies.processor)
    , m_run(dependencies.run)
    , m_settings(dependencies.settings)
    , m_ollama(std::move(dependencies.ollama))
    , m_alerts(dependencies.alerts)
    , m_suggestions(new CategorySuggestionsModel(dependencies.state, this))
{
}

EmailsTabSheets::~EmailsTabSheets() = default;

bool EmailsTabSheets::isProcessing() const
{
    return m_processor.isProcessing() || m_run.isRunning();
}

void EmailsTabSheets::setShowingAccountSetup(bool showing)
{
    if (m_showingAccountSetup == showing)
        return;
    m_showingAccountSetup = showing;
    Q_EMIT changed();
}

void EmailsTabSheets::addAccount()
{
    setShowingAccountSetup(true);
}

void EmailsTabSheets::setShowingOnboarding(bool showing)
{
    if (m_showingOnboarding == showing)
        return;
    m_showingOnboarding = showing;
    Q_EMIT changed();
    Preferences& preferences = *m_state.preferences();
    if (showing || !preferences.needsInitialSync() || m_state.accounts()->accounts().isEmpty())
        return;
    preferences.setNeedsInitialSync(false);
    m_state.saveSettings();
    // The overlay follows a run that has begun.
    if (m_run.start())
        setShowingInitialSync(true);
}

void EmailsTabSheets::setShowingInitialSync(bool showing)
{
    // Shown after the run ended, the overlay would wait for an end that
    // already came.
    if (showing && !isProcessing())
        showing = false;
    if (m_showingInitialSync == showing)
        return;
    m_showingInitialSync = showing;
    Q_EMIT changed();
}

void EmailsTabSheets::setShowingCategorySuggestions(bool showing)
{
    if (m_showingCategorySuggestions == showing)
        return;
    m_showingCategorySuggestions = showing;
    Q_EMIT changed();
}

void EmailsTabSheets::checkOnboarding()
{
    if (!m_settings.boolValue(QString::fromUtf16(OnboardingViewModel::hasCompletedKey)).value_or(false))
        setShowingOnboarding(true);
}

void EmailsTabSheets::suggestCategories()
{
    if (m_isAnalyzingCategories || m_state.mail()->emails().isEmpty())
        return;
    m_isAnalyzingCategories = true;
    Q_EMIT changed();
    (void)analyseCategories();
}

QCoro::Task<void> EmailsTabSheets::analyseCategories()
{
    QPointer<EmailsTabSheets> self(this);
    const std::shared_ptr<LLMProvider> provider = m_state.preferences()->currentLLMProvider();
    AppLogger::ui().info(u"Starting category analysis with %1"_s, provider->name());
    const EmailList emails = m_state.mail()->emails();
    const QList<EmailCategory> categories = m_state.preferences()->categories();
    // The server and model the settings name now, kept for the whole call.
    const OllamaService ollama = m_ollama();
    const CategoryAnalyzer analyzer(ollama);
    QList<CategorySuggestion> suggestions;
    std::exception_ptr failure;
    try {
        suggestions = co_await analyzer.suggestCategories(emails, categories, *provider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isAnalyzingCategories = false;
    Q_EMIT changed();
    if (failure) {
        const QString description = errorDescription(failure);
        m_alerts.showError(u"Category analysis failed: "_s + description);
        AppLogger::ui().error(u"Category analysis failed: %1"_s, description);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            AppLogger::ui().error(u"Full error: %1"_s, QString::fromUtf8(error.what()));
        } catch (...) {
            AppLogger::ui().error(u"Full error: %1"_s, description);
        }
        co_return;
    }
    m_suggestions->setSuggestions(suggestions);
    setShowingCategorySuggestions(true);
    AppLogger::ui().info(u"Category analysis complete, showing %1 suggestions"_s, suggestions.size());
}

} // namespace qm
