#include "ui/emails/EmailsTabModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/MediumDate.h"
#include "models/Color.h"
#include "models/CustomLabel.h"
#include "models/ImportProgress.h"
#include "models/NamedColor.h"
#include "platform/NetworkMonitor.h"
#include "platform/SettingsStore.h"
#include "services/llm/CategoryAnalyzer.h"
#include "services/llm/LLMProvider.h"
#include "services/llm/OllamaService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessor.h"
#include "ui/common/MinuteTick.h"
#include "ui/common/RelativeTimeText.h"
#include "ui/editors/ColorConversion.h"
#include "ui/emails/CategorySuggestionsModel.h"
#include "ui/emails/EmailPaneFilter.h"
#include "ui/emails/EmailsTabTexts.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/state/UiContext.h"

#include <QLocale>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

struct EmailsTabModel::ImportSummary
{
    ImportProgress progress;
    int incompleteCount = 0;
    int totalCount = 0;
};

EmailsTabModel::EmailsTabModel(QObject* parent)
    : EmailsTabModel(
        [] {
    const AppContext& context = UiContext::appContext();
    return Dependencies{context.appState(),
                        context.emailProcessor(),
                        context.manualSyncRun(),
                        context.networkMonitor(),
                        context.settings(),
                        context.accountReauthentication(),
                        context.refreshTokenPersistence(),
                        context.messageActions(),
                        context.ollamaServiceFactory(),
                        context.clock()};
        }(),
        parent)
{
}

EmailsTabModel::EmailsTabModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_processor(dependencies.processor)
    , m_run(dependencies.run)
    , m_network(dependencies.network)
    , m_settings(dependencies.settings)
    , m_reauthentication(dependencies.reauthentication)
    , m_refreshTokens(dependencies.refreshTokens)
    , m_actions(dependencies.actions)
    , m_ollama(std::move(dependencies.ollama))
    , m_clock(std::move(dependencies.clock))
    , m_timeZone(dependencies.timeZone)
    , m_suggestions(new CategorySuggestionsModel(dependencies.state, this))
{
    m_paneRefresh.setSingleShot(true);
    m_paneRefresh.setInterval(0);
    connect(&m_paneRefresh, &QTimer::timeout, this, &EmailsTabModel::refreshPane);
    // The "5 min" of the last background sync moves on by itself.
    connect(&MinuteTick::shared(), &MinuteTick::ticked, this, &EmailsTabModel::changed);
    connectState();
    refreshPane();
}

EmailsTabModel::~EmailsTabModel() = default;

struct EmailsTabModel::PreparedPane
{
    EmailPaneFilter filter;
    std::optional<EmailCategory> category;
    EmailList emails;
};

void EmailsTabModel::connectState()
{
    AppState& state = *m_state;
    MailState* mail = state.mail();
    AccountsState* accounts = state.accounts();
    Preferences* preferences = state.preferences();
    SelectionState* selection = state.selection();
    ProcessingState* processing = state.processing();

    for (const auto signal : {&MailState::emailsChanged, &MailState::temporarilyExcludedEmailIdsChanged})
        connect(mail, signal, this, &EmailsTabModel::schedulePane);
    connect(mail, &MailState::isLoadingFromDatabaseChanged, this, &EmailsTabModel::changed);
    connect(mail, &MailState::emailsChanged, this, &EmailsTabModel::changed);
    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged}) {
        connect(accounts, signal, this, &EmailsTabModel::schedulePane);
        connect(accounts, signal, this, &EmailsTabModel::changed);
    }
    connect(accounts, &AccountsState::currentAccountChanged, this, &EmailsTabModel::clearInactiveAccount);
    for (const auto signal : {&Preferences::categoriesChanged, &Preferences::customLabelsChanged,
                              &Preferences::hideNewslettersFromEmailsTabChanged})
        connect(preferences, signal, this, &EmailsTabModel::schedulePane);
    for (const auto signal : {&Preferences::llmConfigWarningChanged, &Preferences::importProgressChanged,
                              &Preferences::customLabelsChanged})
        connect(preferences, signal, this, &EmailsTabModel::changed);
    for (const auto signal : {&Preferences::geminiMonthlyQuotaChanged, &Preferences::geminiCallsThisMonthChanged,
                              &Preferences::geminiQuotaResetDateChanged})
        connect(preferences, signal, this, &EmailsTabModel::alertsChanged);
    for (const auto signal : {&SelectionState::selectedCategoryChanged, &SelectionState::emailSelectedLabelChanged}) {
        connect(selection, signal, this, &EmailsTabModel::schedulePane);
        connect(selection, signal, this, &EmailsTabModel::changed);
    }
    for (const auto signal : {&SelectionState::startDateChanged, &SelectionState::endDateChanged})
        connect(selection, signal, this, &EmailsTabModel::changed);
    for (const auto signal :
         {&ProcessingState::backgroundSyncProgressChanged, &ProcessingState::backgroundSyncStatusChanged,
          &ProcessingState::lastBackgroundSyncChanged})
        connect(processing, signal, this, &EmailsTabModel::changed);
    for (const auto signal :
         {&ProcessingState::pendingReauthAccountChanged, &ProcessingState::pendingPersistenceWarningChanged,
          &ProcessingState::settingsWarningChanged})
        connect(processing, signal, this, &EmailsTabModel::alertsChanged);

    for (const auto signal : {&EmailProcessor::isProcessingChanged, &EmailProcessor::progressChanged,
                              &EmailProcessor::statusMessageChanged})
        connect(&m_processor, signal, this, &EmailsTabModel::changed);
    for (const auto signal : {&EmailProcessor::processedEmailsChanged, &EmailProcessor::statusMessageChanged})
        connect(&m_processor, signal, this, &EmailsTabModel::alertsChanged);
    for (const auto signal : {&ManualSyncRun::isRunningChanged, &ManualSyncRun::isHeldChanged})
        connect(&m_run, signal, this, &EmailsTabModel::changed);
    connect(&m_run, &ManualSyncRun::finished, this, &EmailsTabModel::runFinished);
    connect(&m_network, &NetworkMonitor::isConnectedChanged, this, &EmailsTabModel::changed);
    mail->addReloadCompanion(this, [this]() -> ReloadWork {
        return [self = QPointer<EmailsTabModel>(this), inputs = EmailPaneFilter::inputsOf(*m_state),
                category = m_state->selection()->selectedCategory()](const EmailList& emails) mutable -> ReloadFinish {
            inputs.selectors.emails = emails;
            EmailPaneFilter filter(std::move(inputs));
            EmailList pane = filter.paneEmails(category);
            auto prepared = std::make_shared<const PreparedPane>(std::move(filter), category, std::move(pane));
            return [self, prepared] {
                if (self)
                    self->m_preparedPane = prepared;
            };
        };
    });
}

void EmailsTabModel::schedulePane()
{
    m_paneRefresh.start();
}

void EmailsTabModel::refreshPane()
{
    m_paneRefresh.stop();
    if (!m_state)
        return;
    EmailPaneFilter::Inputs inputs = EmailPaneFilter::inputsOf(*m_state);
    const std::optional<EmailCategory>& category = m_state->selection()->selectedCategory();
    const std::shared_ptr<const PreparedPane> prepared = std::exchange(m_preparedPane, nullptr);
    if (prepared && prepared->category == category && prepared->filter.isFor(inputs))
        m_paneEmails = prepared->emails;
    else
        m_paneEmails = EmailPaneFilter(std::move(inputs)).paneEmails(category);
    // The list's own length: a hidden category such as "Newsletters" counts
    // what its list shows, not the zero of the sidebar.
    m_statusCategoryCount = m_state->selection()->selectedCategory() ? int(m_paneEmails.size()) : -1;
    Q_EMIT paneChanged();
}

EmailsTabModel::Content EmailsTabModel::contentFor(bool hasAccounts, bool isLoading, bool hasEmails, bool isProcessing)
{
    if (!hasAccounts)
        return Content::Welcome;
    if (isLoading)
        return Content::Loading;
    if (hasEmails || isProcessing)
        return Content::List;
    return Content::Empty;
}

EmailsTabModel::Content EmailsTabModel::content() const
{
    return contentFor(hasAccounts(), m_state->mail()->isLoadingFromDatabase(), hasEmails(),
                      m_processor.isProcessing() || m_run.isRunning());
}

QString EmailsTabModel::llmConfigWarning() const
{
    return m_state->preferences()->llmConfigWarning().value_or(QString());
}

bool EmailsTabModel::isOffline() const
{
    return !m_network.isConnected();
}

bool EmailsTabModel::hasAccounts() const
{
    return !m_state->accounts()->accounts().isEmpty();
}

bool EmailsTabModel::hasEmails() const
{
    return !m_state->mail()->emails().isEmpty();
}

bool EmailsTabModel::showsCancel() const
{
    return m_processor.isProcessing() || m_run.isRunning();
}

bool EmailsTabModel::isSyncHeld() const
{
    return m_run.isHeld();
}

QString EmailsTabModel::syncButtonTooltip() const
{
    const SelectionState& selection = *m_state->selection();
    return EmailsTabTexts::syncButtonTooltip(m_state->accounts()->currentAccount(),
                                             m_state->accounts()->accounts().size(), selection.startDate(),
                                             selection.endDate());
}

std::optional<EmailsTabModel::ImportSummary> EmailsTabModel::importSummary() const
{
    const QList<EmailAccount>& accounts = m_state->accounts()->accounts();
    const QHash<QUuid, ImportProgress>& imports = m_state->preferences()->importProgress();
    const QDateTime now = m_clock.now();
    std::optional<ImportSummary> summary;
    for (const EmailAccount& account : accounts) {
        const auto progress = imports.constFind(account.id);
        if (progress == imports.cend() || progress->isComplete())
            continue;
        if (!summary)
            summary = ImportSummary{*progress, 0, int(accounts.size())};
        else if (progress->progressPercentage(now, m_timeZone) < summary->progress.progressPercentage(now, m_timeZone))
            summary->progress = *progress;
        ++summary->incompleteCount;
    }
    return summary;
}

bool EmailsTabModel::showsImport() const
{
    return hasAccounts() && importSummary().has_value();
}

double EmailsTabModel::importFraction() const
{
    const std::optional<ImportSummary> summary = importSummary();
    return summary ? summary->progress.progressPercentage(m_clock.now(), m_timeZone) : 0;
}

QString EmailsTabModel::importText() const
{
    const std::optional<ImportSummary> summary = importSummary();
    if (!summary)
        return {};
    return EmailsTabTexts::importText(summary->progress.progressPercentage(m_clock.now(), m_timeZone),
                                      summary->incompleteCount, summary->totalCount);
}

QString EmailsTabModel::importHelp() const
{
    const std::optional<ImportSummary> summary = importSummary();
    if (!summary)
        return {};
    return EmailsTabTexts::importHelp(summary->progress.remainingDays(m_timeZone), summary->incompleteCount,
                                      summary->totalCount);
}

EmailsTabModel::BackgroundIndicator EmailsTabModel::backgroundIndicator() const
{
    const ProcessingState& processing = *m_state->processing();
    if (processing.backgroundSyncProgress())
        return BackgroundIndicator::Progress;
    if (!processing.backgroundSyncStatus().isEmpty())
        return BackgroundIndicator::Status;
    if (processing.lastBackgroundSync())
        return BackgroundIndicator::LastSync;
    return BackgroundIndicator::None;
}

double EmailsTabModel::backgroundFraction() const
{
    const std::optional<BackgroundSyncProgress>& progress = m_state->processing()->backgroundSyncProgress();
    if (!progress || progress->totalAccounts < 1)
        return 0;
    return double(progress->currentAccountIndex + 1) / progress->totalAccounts;
}

QString EmailsTabModel::backgroundText() const
{
    const ProcessingState& processing = *m_state->processing();
    switch (backgroundIndicator()) {
    case BackgroundIndicator::Progress:
        return processing.backgroundSyncProgress()->displayMessage();
    case BackgroundIndicator::Status:
        return processing.backgroundSyncStatus();
    case BackgroundIndicator::LastSync:
        return relativeTimeText(*processing.lastBackgroundSync(), m_clock.now());
    case BackgroundIndicator::None:
        break;
    }
    return {};
}

QString EmailsTabModel::backgroundHelp() const
{
    switch (backgroundIndicator()) {
    case BackgroundIndicator::Progress:
        return u"Background sync in progress"_s;
    case BackgroundIndicator::LastSync: {
        const QDateTime local = m_state->processing()->lastBackgroundSync()->toLocalTime();
        const QLocale locale;
        return u"Last background sync: "_s + locale.toString(local.date(), QLocale::ShortFormat) + u' '
               + shortTime(local.time(), locale);
    }
    case BackgroundIndicator::Status:
    case BackgroundIndicator::None:
        break;
    }
    return {};
}

bool EmailsTabModel::isProcessing() const
{
    return m_processor.isProcessing() || m_run.isRunning();
}

double EmailsTabModel::progress() const
{
    return m_processor.progress();
}

QString EmailsTabModel::statusMessage() const
{
    return m_processor.statusMessage();
}

QString EmailsTabModel::listIdentity() const
{
    return EmailsTabTexts::listIdentity(m_state->accounts()->currentAccount(), m_state->selection()->selectedCategory(),
                                        m_state->selection()->emailSelectedLabel());
}

EmailsTabModel::ListContext EmailsTabModel::listContext() const
{
    const SelectionState& selection = *m_state->selection();
    if (selection.selectedCategory())
        return ListContext::Category;
    const std::optional<EmailSelectedLabel>& label = selection.emailSelectedLabel();
    if (!label)
        return ListContext::AllEmails;
    if (label->isPredefined())
        return ListContext::PredefinedLabel;
    for (const CustomLabel& custom : m_state->preferences()->customLabels()) {
        if (custom.id == label->customLabelId())
            return ListContext::CustomLabel;
    }
    return ListContext::AllEmails;
}

QString EmailsTabModel::listContextName() const
{
    const SelectionState& selection = *m_state->selection();
    switch (listContext()) {
    case ListContext::Category:
        return selection.selectedCategory()->name;
    case ListContext::PredefinedLabel:
        return enumDisplayName(*selection.emailSelectedLabel()->predefinedLabel());
    case ListContext::CustomLabel:
        for (const CustomLabel& custom : m_state->preferences()->customLabels()) {
            if (custom.id == selection.emailSelectedLabel()->customLabelId())
                return custom.name;
        }
        break;
    case ListContext::AllEmails:
        break;
    }
    return u"All Emails"_s;
}

QString EmailsTabModel::listContextSymbol() const
{
    const SelectionState& selection = *m_state->selection();
    switch (listContext()) {
    case ListContext::PredefinedLabel:
        return icon(*selection.emailSelectedLabel()->predefinedLabel());
    case ListContext::CustomLabel:
        for (const CustomLabel& custom : m_state->preferences()->customLabels()) {
            if (custom.id == selection.emailSelectedLabel()->customLabelId())
                return custom.icon;
        }
        break;
    case ListContext::Category:
    case ListContext::AllEmails:
        break;
    }
    return u"tray.fill"_s;
}

QColor EmailsTabModel::listContextColor() const
{
    const SelectionState& selection = *m_state->selection();
    const auto toQColor = [](const Color& color) {
        return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
    };
    switch (listContext()) {
    case ListContext::Category:
        return ColorConversion::categoryColor(selection.selectedCategory()->colorHex);
    case ListContext::PredefinedLabel:
        return toQColor(colorValue(color(*selection.emailSelectedLabel()->predefinedLabel())));
    case ListContext::CustomLabel:
        for (const CustomLabel& custom : m_state->preferences()->customLabels()) {
            if (custom.id == selection.emailSelectedLabel()->customLabelId())
                return QColor::fromRgbF(float(custom.color.red), float(custom.color.green), float(custom.color.blue),
                                        float(custom.color.opacity));
        }
        break;
    case ListContext::AllEmails:
        break;
    }
    return toQColor(colorValue(NamedColor::blue));
}

// ---- Alerts -----------------------------------------------------------------

QString EmailsTabModel::errorAlertText() const
{
    return m_errorAlert && !m_errorAlert->text.isEmpty() ? m_errorAlert->text : u"An unknown error occurred"_s;
}

QString EmailsTabModel::quotaMessage() const
{
    const Preferences& preferences = *m_state->preferences();
    return EmailsTabTexts::quotaMessage(preferences.geminiMonthlyQuota(), preferences.geminiCallsThisMonth(),
                                        preferences.geminiQuotaResetDate());
}

bool EmailsTabModel::showingReauthentication() const
{
    return m_state->processing()->pendingReauthAccount().has_value();
}

QString EmailsTabModel::reauthenticationMessage() const
{
    return EmailsTabTexts::reauthenticationMessage(m_state->processing()->pendingReauthAccount());
}

QString EmailsTabModel::cancelConfirmationMessage() const
{
    return EmailsTabTexts::cancelConfirmationMessage(m_processor.processedEmails().size(), m_processor.statusMessage());
}

bool EmailsTabModel::showingPersistenceWarning() const
{
    return m_state->processing()->pendingPersistenceWarning().has_value();
}

QString EmailsTabModel::persistenceWarningMessage() const
{
    const std::optional<PersistenceWarning>& warning = m_state->processing()->pendingPersistenceWarning();
    return EmailsTabTexts::persistenceWarningMessage(warning ? std::optional(warning->account) : std::nullopt);
}

bool EmailsTabModel::showingSettingsWarning() const
{
    return m_state->processing()->settingsWarning().has_value();
}

QString EmailsTabModel::settingsWarningMessage() const
{
    return m_state->processing()->settingsWarning().value_or(QString());
}

void EmailsTabModel::showAlert(const QString& title, const QString& message)
{
    m_errorAlert = MessageAlert{title, message};
    Q_EMIT alertsChanged();
}

void EmailsTabModel::closeErrorAlert()
{
    m_errorAlert.reset();
    Q_EMIT alertsChanged();
}

void EmailsTabModel::closeQuotaAlert()
{
    m_showingQuotaAlert = false;
    Q_EMIT alertsChanged();
}

void EmailsTabModel::continueWithOllama()
{
    closeQuotaAlert();
    m_state->preferences()->setLlmProviderType(LLMProviderType::ollama);
    m_state->saveSettings();
    sync();
}

void EmailsTabModel::reauthenticatePending()
{
    const std::optional<EmailAccount> account = m_state->processing()->pendingReauthAccount();
    closeReauthentication();
    if (account)
        (void)reauthenticate(*account);
}

void EmailsTabModel::closeReauthentication()
{
    m_state->processing()->setPendingReauthAccount(std::nullopt);
}

void EmailsTabModel::retryTokenSave()
{
    const std::optional<PersistenceWarning> warning = m_state->processing()->pendingPersistenceWarning();
    closePersistenceWarning();
    if (warning)
        (void)saveTokenAgain(warning->account);
}

QCoro::Task<void> EmailsTabModel::saveTokenAgain(EmailAccount account)
{
    try {
        const bool saved = co_await m_refreshTokens.saveRefreshTokenWithRetry(account);
        Q_UNUSED(saved)
    } catch (...) {
        AppLogger::ui().error(u"Failed to save refresh token: %1"_s, errorDescription(std::current_exception()));
    }
}

void EmailsTabModel::reauthenticateFromWarning()
{
    const std::optional<PersistenceWarning> warning = m_state->processing()->pendingPersistenceWarning();
    if (!warning)
        return;
    m_state->processing()->setPendingReauthAccount(warning->account);
    closePersistenceWarning();
}

void EmailsTabModel::closePersistenceWarning()
{
    m_state->processing()->setPendingPersistenceWarning(std::nullopt);
}

void EmailsTabModel::closeSettingsWarning()
{
    m_state->processing()->setSettingsWarning(std::nullopt);
}

// ---- Sheets -----------------------------------------------------------------

void EmailsTabModel::setShowingAccountSetup(bool showing)
{
    if (m_showingAccountSetup == showing)
        return;
    m_showingAccountSetup = showing;
    Q_EMIT sheetsChanged();
}

void EmailsTabModel::addAccount()
{
    setShowingAccountSetup(true);
}

void EmailsTabModel::setShowingOnboarding(bool showing)
{
    if (m_showingOnboarding == showing)
        return;
    m_showingOnboarding = showing;
    Q_EMIT sheetsChanged();
    Preferences& preferences = *m_state->preferences();
    if (showing || !preferences.needsInitialSync() || !hasAccounts())
        return;
    preferences.setNeedsInitialSync(false);
    m_state->saveSettings();
    // The overlay follows a run that has begun.
    if (m_run.start())
        setShowingInitialSync(true);
}

void EmailsTabModel::setShowingInitialSync(bool showing)
{
    // Shown after the run ended, the overlay would wait for an end that
    // already came.
    if (showing && !isProcessing())
        showing = false;
    if (m_showingInitialSync == showing)
        return;
    m_showingInitialSync = showing;
    Q_EMIT sheetsChanged();
}

void EmailsTabModel::setShowingCategorySuggestions(bool showing)
{
    if (m_showingCategorySuggestions == showing)
        return;
    m_showingCategorySuggestions = showing;
    Q_EMIT sheetsChanged();
}

void EmailsTabModel::checkOnboarding()
{
    if (!m_settings.boolValue(QString::fromUtf16(OnboardingViewModel::hasCompletedKey)).value_or(false))
        setShowingOnboarding(true);
}

void EmailsTabModel::dismissLlmConfigWarning()
{
    m_state->preferences()->setLlmConfigWarning(std::nullopt);
}

void EmailsTabModel::clearInactiveAccount()
{
    AccountsState& accounts = *m_state->accounts();
    const std::optional<EmailAccount>& current = accounts.currentAccount();
    if (!current || accounts.isAccountActive(current->id))
        return;
    accounts.setCurrentAccount(std::nullopt);
    m_state->saveSettings();
}

// ---- The manual run ---------------------------------------------------------

void EmailsTabModel::sync()
{
    m_run.start();
}

void EmailsTabModel::requestCancel()
{
    m_showingCancelConfirmation = true;
    Q_EMIT alertsChanged();
}

void EmailsTabModel::saveProgress()
{
    continueRun();
    m_run.cancel(true);
}

void EmailsTabModel::discardAll()
{
    continueRun();
    m_run.cancel(false);
}

void EmailsTabModel::continueRun()
{
    m_showingCancelConfirmation = false;
    Q_EMIT alertsChanged();
}

void EmailsTabModel::runFinished(ManualSyncRun::Ending ending, const QString& failureMessage)
{
    if (m_showingCancelConfirmation)
        continueRun();
    switch (ending) {
    case ManualSyncRun::Ending::quotaExceeded:
        m_showingQuotaAlert = true;
        Q_EMIT alertsChanged();
        break;
    case ManualSyncRun::Ending::networkLost:
        showError(QString::fromUtf16(ManualSyncRun::networkMessage));
        break;
    case ManualSyncRun::Ending::completed:
        if (!failureMessage.isEmpty())
            showError(failureMessage);
        break;
    case ManualSyncRun::Ending::cancelled:
        break;
    }
    setShowingInitialSync(false);
}

// ---- Suggestions ------------------------------------------------------------

void EmailsTabModel::suggestCategories()
{
    if (m_isAnalyzingCategories || m_state->mail()->emails().isEmpty())
        return;
    m_isAnalyzingCategories = true;
    Q_EMIT changed();
    (void)analyseCategories();
}

QCoro::Task<void> EmailsTabModel::analyseCategories()
{
    QPointer<EmailsTabModel> self(this);
    const std::shared_ptr<LLMProvider> provider = m_state->preferences()->currentLLMProvider();
    AppLogger::ui().info(u"Starting category analysis with %1"_s, provider->name());
    const EmailList emails = m_state->mail()->emails();
    const QList<EmailCategory> categories = m_state->preferences()->categories();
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
        showError(u"Category analysis failed: "_s + description);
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

// ---- The list's callbacks ---------------------------------------------------

void EmailsTabModel::recategorizeEmail(const Email& email, const QString& category)
{
    m_actions.moveToCategory(email, category);
}

void EmailsTabModel::recategorize(const QString& emailId, const QString& accountId, const QString& category)
{
    const MailState& mail = *m_state->mail();
    const qsizetype at = mail.indexOf(emailId, QUuid(accountId));
    if (at >= 0)
        recategorizeEmail(mail.emails().at(at), category);
}

void EmailsTabModel::updateSecondaryLabels(const Email& email, const QList<SecondaryLabel>& labels,
                                           const QList<QUuid>& customLabelIds)
{
    m_actions.updateLabels(email.key(), labels, customLabelIds, {});
}

void EmailsTabModel::updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                  const QStringList& customLabelIds)
{
    m_actions.updateLabels({emailId, QUuid(accountId)}, labels, customLabelIds, {});
}

void EmailsTabModel::removeEmailsFromUI(const QStringList& ids)
{
    MailState& mail = *m_state->mail();
    const QSet<QString> removed(ids.cbegin(), ids.cend());
    EmailList emails = mail.emails();
    const qsizetype before = emails.size();
    emails.removeIf([&removed](const Email& email) { return removed.contains(email.id); });
    if (emails.size() != before)
        mail.setEmails(std::move(emails));
    mail.removeEmailsFromCaches(ids);
    AppLogger::ui().debug(u"Removed %1 emails from UI, cache, and processed IDs"_s, ids.size());
}

// ---- Re-authentication ------------------------------------------------------

QCoro::Task<void> EmailsTabModel::reauthenticate(EmailAccount account)
{
    QPointer<EmailsTabModel> self(this);
    AppLogger::ui().info(u"User initiated re-authentication for: %1"_s, account.email);
    std::optional<EmailAccount> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await m_reauthentication.reauthenticateAccount(account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString description = errorDescription(failure);
        AppLogger::ui().error(u"Re-authentication failed: %1"_s, description);
        showAlert(QString::fromUtf16(reauthenticationFailedTitle), u"Re-authentication failed: "_s + description);
        co_return;
    }
    if (renewed->loginEmail && *renewed->loginEmail != renewed->email)
        AppLogger::ui().info(u"Re-authentication successful for shared mailbox: %1 (authenticated as: %2)"_s,
                             renewed->email, *renewed->loginEmail);
    else
        AppLogger::ui().info(u"Re-authentication successful for: %1"_s, renewed->email);
    showAlert(QString::fromUtf16(reauthenticatedTitle), QString::fromUtf16(reauthenticatedMessage));
}

} // namespace qm
