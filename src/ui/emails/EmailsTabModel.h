#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailList.h"
#include "models/SecondaryLabel.h"
#include "services/llm/OllamaServiceFactory.h"
#include "state/sync/ManualSyncRun.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class AccountReauthentication;
class AppState;
class CategorySuggestionsModel;
class EmailProcessor;
class MessageActions;
class NetworkMonitor;
class RefreshTokenPersistence;
class SettingsStore;

// The emails tab: what its content area shows, the toolbar's items and
// indicators, the alerts and sheets with their texts, the manual sync run's
// start and cancel, the category suggestions, and the handlers the email
// list calls back. The list pane's messages are those of one pane filter,
// recomputed once per event-loop turn after a change that moves them.
class EmailsTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(QString llmConfigWarning READ llmConfigWarning NOTIFY changed)

    Q_PROPERTY(bool isOffline READ isOffline NOTIFY changed)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(bool hasEmails READ hasEmails NOTIFY changed)
    Q_PROPERTY(bool showsCancel READ showsCancel NOTIFY changed)
    // Sync and Import wait while a backup is restored.
    Q_PROPERTY(bool isSyncHeld READ isSyncHeld NOTIFY changed)
    Q_PROPERTY(QString syncButtonTooltip READ syncButtonTooltip NOTIFY changed)
    Q_PROPERTY(bool isAnalyzingCategories READ isAnalyzingCategories NOTIFY changed)

    Q_PROPERTY(bool showsImport READ showsImport NOTIFY changed)
    Q_PROPERTY(double importFraction READ importFraction NOTIFY changed)
    Q_PROPERTY(QString importText READ importText NOTIFY changed)
    Q_PROPERTY(QString importHelp READ importHelp NOTIFY changed)

    Q_PROPERTY(BackgroundIndicator backgroundIndicator READ backgroundIndicator NOTIFY changed)
    Q_PROPERTY(double backgroundFraction READ backgroundFraction NOTIFY changed)
    Q_PROPERTY(QString backgroundText READ backgroundText NOTIFY changed)
    Q_PROPERTY(QString backgroundHelp READ backgroundHelp NOTIFY changed)

    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(int statusCategoryCount READ statusCategoryCount NOTIFY paneChanged)
    Q_PROPERTY(QVariant paneEmails READ paneEmailsVariant NOTIFY paneChanged)
    Q_PROPERTY(int paneEmailCount READ paneEmailCount NOTIFY paneChanged)
    Q_PROPERTY(QString listIdentity READ listIdentity NOTIFY changed)
    Q_PROPERTY(ListContext listContext READ listContext NOTIFY changed)
    Q_PROPERTY(QString listContextName READ listContextName NOTIFY changed)
    Q_PROPERTY(QString listContextSymbol READ listContextSymbol NOTIFY changed)
    Q_PROPERTY(QColor listContextColor READ listContextColor NOTIFY changed)

    // One alert with one "OK" tells of a failure or of a finished sign-in,
    // each under its own title.
    Q_PROPERTY(bool showingErrorAlert READ showingErrorAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString errorAlertTitle READ errorAlertTitle NOTIFY alertsChanged)
    Q_PROPERTY(QString errorAlertText READ errorAlertText NOTIFY alertsChanged)
    Q_PROPERTY(bool showingQuotaAlert READ showingQuotaAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString quotaMessage READ quotaMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingReauthentication READ showingReauthentication NOTIFY alertsChanged)
    Q_PROPERTY(QString reauthenticationMessage READ reauthenticationMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingCancelConfirmation READ showingCancelConfirmation NOTIFY alertsChanged)
    Q_PROPERTY(QString cancelConfirmationMessage READ cancelConfirmationMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingPersistenceWarning READ showingPersistenceWarning NOTIFY alertsChanged)
    Q_PROPERTY(QString persistenceWarningMessage READ persistenceWarningMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingSettingsWarning READ showingSettingsWarning NOTIFY alertsChanged)
    Q_PROPERTY(QString settingsWarningMessage READ settingsWarningMessage NOTIFY alertsChanged)

    Q_PROPERTY(bool showingAccountSetup READ showingAccountSetup WRITE setShowingAccountSetup NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingOnboarding READ showingOnboarding WRITE setShowingOnboarding NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingInitialSync READ showingInitialSync WRITE setShowingInitialSync NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingCategorySuggestions READ showingCategorySuggestions WRITE setShowingCategorySuggestions
                   NOTIFY sheetsChanged)
    Q_PROPERTY(qm::CategorySuggestionsModel* suggestions READ suggestions CONSTANT)

public:
    // The one view the content area shows.
    enum class Content { Welcome, Loading, List, Empty };
    Q_ENUM(Content)
    enum class BackgroundIndicator { None, Progress, Status, LastSync };
    Q_ENUM(BackgroundIndicator)
    enum class ListContext { AllEmails, Category, PredefinedLabel, CustomLabel };
    Q_ENUM(ListContext)

    struct Dependencies
    {
        AppState& state;
        EmailProcessor& processor;
        ManualSyncRun& run;
        NetworkMonitor& network;
        SettingsStore& settings;
        AccountReauthentication& reauthentication;
        RefreshTokenPersistence& refreshTokens;
        MessageActions& actions;
        // The category suggestions' client, built afresh for each analysis.
        OllamaServiceFactory ollama;
        Clock clock;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    static constexpr auto reauthenticatedTitle = u"Re-authentication Successful";
    static constexpr auto reauthenticatedMessage =
        u"Re-authentication successful! Click the Sync button to fetch emails.";
    static constexpr auto reauthenticationFailedTitle = u"Re-authentication Failed";
    static constexpr auto processingErrorTitle = u"Processing Error";

    explicit EmailsTabModel(QObject* parent = nullptr);
    explicit EmailsTabModel(Dependencies dependencies, QObject* parent = nullptr);
    ~EmailsTabModel() override;

    [[nodiscard]] static Content contentFor(bool hasAccounts, bool isLoading, bool hasEmails, bool isProcessing);

    [[nodiscard]] Content content() const;
    [[nodiscard]] QString llmConfigWarning() const;
    [[nodiscard]] bool isOffline() const;
    [[nodiscard]] bool hasAccounts() const;
    [[nodiscard]] bool hasEmails() const;
    // Cancel stands in for Sync from a run's start to its end, also between
    // two accounts' passes.
    [[nodiscard]] bool showsCancel() const;
    [[nodiscard]] bool isSyncHeld() const;
    [[nodiscard]] QString syncButtonTooltip() const;
    [[nodiscard]] bool isAnalyzingCategories() const { return m_isAnalyzingCategories; }

    [[nodiscard]] bool showsImport() const;
    [[nodiscard]] double importFraction() const;
    [[nodiscard]] QString importText() const;
    [[nodiscard]] QString importHelp() const;

    [[nodiscard]] BackgroundIndicator backgroundIndicator() const;
    [[nodiscard]] double backgroundFraction() const;
    [[nodiscard]] QString backgroundText() const;
    [[nodiscard]] QString backgroundHelp() const;

    [[nodiscard]] bool isProcessing() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString statusMessage() const;
    // The number the status bar shows for the chosen category: what the list
    // shows; negative with no category chosen.
    [[nodiscard]] int statusCategoryCount() const { return m_statusCategoryCount; }
    [[nodiscard]] const EmailList& paneEmails() const { return m_paneEmails; }
    [[nodiscard]] QVariant paneEmailsVariant() const { return QVariant::fromValue(m_paneEmails); }
    [[nodiscard]] int paneEmailCount() const { return int(m_paneEmails.size()); }
    [[nodiscard]] QString listIdentity() const;
    [[nodiscard]] ListContext listContext() const;
    [[nodiscard]] QString listContextName() const;
    [[nodiscard]] QString listContextSymbol() const;
    [[nodiscard]] QColor listContextColor() const;

    [[nodiscard]] bool showingErrorAlert() const { return m_errorAlert.has_value(); }
    [[nodiscard]] QString errorAlertTitle() const { return m_errorAlert ? m_errorAlert->title : QString(); }
    [[nodiscard]] QString errorAlertText() const;
    [[nodiscard]] bool showingQuotaAlert() const { return m_showingQuotaAlert; }
    [[nodiscard]] QString quotaMessage() const;
    [[nodiscard]] bool showingReauthentication() const;
    [[nodiscard]] QString reauthenticationMessage() const;
    [[nodiscard]] bool showingCancelConfirmation() const { return m_showingCancelConfirmation; }
    [[nodiscard]] QString cancelConfirmationMessage() const;
    [[nodiscard]] bool showingPersistenceWarning() const;
    [[nodiscard]] QString persistenceWarningMessage() const;
    [[nodiscard]] bool showingSettingsWarning() const;
    [[nodiscard]] QString settingsWarningMessage() const;

    [[nodiscard]] bool showingAccountSetup() const { return m_showingAccountSetup; }
    void setShowingAccountSetup(bool showing);
    [[nodiscard]] bool showingOnboarding() const { return m_showingOnboarding; }
    // Closing the onboarding sheet may start the first sync.
    void setShowingOnboarding(bool showing);
    [[nodiscard]] bool showingInitialSync() const { return m_showingInitialSync; }
    // Shown only while a run goes on; closed when the run ends.
    void setShowingInitialSync(bool showing);
    [[nodiscard]] bool showingCategorySuggestions() const { return m_showingCategorySuggestions; }
    void setShowingCategorySuggestions(bool showing);
    [[nodiscard]] CategorySuggestionsModel* suggestions() const { return m_suggestions; }

    // Recomputes the list pane at once rather than on the next turn.
    void refreshPane();

    Q_INVOKABLE void dismissLlmConfigWarning();
    // The onboarding check of each appearance of the tab.
    Q_INVOKABLE void checkOnboarding();
    Q_INVOKABLE void sync();
    Q_INVOKABLE void requestCancel();
    Q_INVOKABLE void saveProgress();
    Q_INVOKABLE void discardAll();
    Q_INVOKABLE void continueRun();
    Q_INVOKABLE void continueWithOllama();
    Q_INVOKABLE void closeQuotaAlert();
    Q_INVOKABLE void closeErrorAlert();
    Q_INVOKABLE void reauthenticatePending();
    Q_INVOKABLE void closeReauthentication();
    Q_INVOKABLE void retryTokenSave();
    Q_INVOKABLE void reauthenticateFromWarning();
    Q_INVOKABLE void closePersistenceWarning();
    Q_INVOKABLE void closeSettingsWarning();
    Q_INVOKABLE void addAccount();
    Q_INVOKABLE void suggestCategories();

    // The email list's callbacks.
    Q_INVOKABLE void recategorizeEmail(const qm::Email& email, const QString& category);
    void updateSecondaryLabels(const Email& email, const QList<SecondaryLabel>& labels,
                               const QList<QUuid>& customLabelIds);
    // The same for a list that names its message by id and account, and the
    // labels by their raw texts and the custom labels by their ids' text.
    Q_INVOKABLE void updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                  const QStringList& customLabelIds);
    Q_INVOKABLE void removeEmailsFromUI(const QStringList& ids);
    // The same for a list that names its messages by id and account.
    Q_INVOKABLE void recategorize(const QString& emailId, const QString& accountId, const QString& category);

Q_SIGNALS:
    void changed();
    void paneChanged();
    void alertsChanged();
    void sheetsChanged();

private:
    void connectState();
    void schedulePane();
    void runFinished(ManualSyncRun::Ending ending, const QString& failureMessage);
    void showError(const QString& message) { showAlert(QString::fromUtf16(processingErrorTitle), message); }
    void showAlert(const QString& title, const QString& message);
    void clearInactiveAccount();
    [[nodiscard]] QCoro::Task<void> analyseCategories();
    [[nodiscard]] QCoro::Task<void> reauthenticate(EmailAccount account);
    [[nodiscard]] QCoro::Task<void> saveTokenAgain(EmailAccount account);

    struct ImportSummary;
    [[nodiscard]] std::optional<ImportSummary> importSummary() const;

    QPointer<AppState> m_state;
    EmailProcessor& m_processor;
    ManualSyncRun& m_run;
    NetworkMonitor& m_network;
    SettingsStore& m_settings;
    AccountReauthentication& m_reauthentication;
    RefreshTokenPersistence& m_refreshTokens;
    MessageActions& m_actions;
    OllamaServiceFactory m_ollama;
    Clock m_clock;
    QTimeZone m_timeZone;

    QTimer m_paneRefresh;
    EmailList m_paneEmails;
    // The pane of a reloaded list, made on the worker that merged it.
    struct PreparedPane;
    std::shared_ptr<const PreparedPane> m_preparedPane;
    int m_statusCategoryCount = -1;

    bool m_isAnalyzingCategories = false;
    struct MessageAlert
    {
        QString title;
        QString text;
    };
    std::optional<MessageAlert> m_errorAlert;
    bool m_showingQuotaAlert = false;
    bool m_showingCancelConfirmation = false;
    bool m_showingAccountSetup = false;
    bool m_showingOnboarding = false;
    bool m_showingInitialSync = false;
    bool m_showingCategorySuggestions = false;
    CategorySuggestionsModel* m_suggestions = nullptr;
};

} // namespace qm
