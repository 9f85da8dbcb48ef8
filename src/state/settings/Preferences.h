#pragma once

#include "core/Clock.h"
#include "models/ActionLearning.h"
#include "models/CategoryLearning.h"
#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "models/ImportProgress.h"
#include "models/PreferredSender.h"
#include "models/TaskDismissLearning.h"
#include "models/TaskSortOrder.h"
#include "models/TrustedImageSender.h"
#include "models/WaitingReplyBehavior.h"
#include "platform/Endpoints.h"
#include "services/llm/LLMProviderChoice.h"
#include "services/llm/LLMProviderType.h"
#include "state/settings/SealedLearning.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class EncryptionService;
class GeminiQuotaService;
class GeminiRateLimiter;
class HttpClient;
class KeychainService;
class SettingsStore;

// The user's settings as the application state publishes them: every value
// kept in the settings store except the accounts and the two mail caches,
// plus the choice of the model back end built from them.
//
// Two kinds of value. Most change only in memory until `saveSettings()`
// writes them all. A few write their own key at every assignment (the sender
// lists, the logging, phishing, newsletter, mark-as-read and backup switches,
// the newsletter account filter, the last backup date); the sidebar switch
// only when its value changes.
//
// Nothing is read or written when it is made: `readStoredSettings()` is the
// reading stage of start-up, and `loadGeminiAPIKey()` reads the one keyring
// item once the master key is unlocked.
//
// The Gemini quota figures are those of the one `GeminiQuotaService`, whose
// keeper takes every change made here at once. Every Gemini client built here
// shares one rate limiter, so that all of the program's requests together
// stay under the service's rate. Main thread only.
class Preferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<EmailCategory> categories READ categories WRITE setCategories NOTIFY categoriesChanged)
    Q_PROPERTY(CategoryLearning categoryLearning READ categoryLearning WRITE setCategoryLearning NOTIFY
                   categoryLearningChanged)
    Q_PROPERTY(ActionLearning actionLearning READ actionLearning WRITE setActionLearning NOTIFY actionLearningChanged)
    Q_PROPERTY(WaitingReplyBehavior waitingReplyBehavior READ waitingReplyBehavior WRITE setWaitingReplyBehavior NOTIFY
                   waitingReplyBehaviorChanged)
    Q_PROPERTY(TaskDismissLearning taskDismissLearning READ taskDismissLearning WRITE setTaskDismissLearning NOTIFY
                   taskDismissLearningChanged)
    Q_PROPERTY(TaskSortOrder taskSortOrder READ taskSortOrder WRITE setTaskSortOrder NOTIFY taskSortOrderChanged)
    Q_PROPERTY(
        LLMProviderType llmProviderType READ llmProviderType WRITE setLlmProviderType NOTIFY llmProviderTypeChanged)
    Q_PROPERTY(QString ollamaModel READ ollamaModel WRITE setOllamaModel NOTIFY ollamaModelChanged)
    Q_PROPERTY(QString ollamaBaseURL READ ollamaBaseURL WRITE setOllamaBaseURL NOTIFY ollamaBaseURLChanged)
    Q_PROPERTY(
        qint64 geminiMonthlyQuota READ geminiMonthlyQuota WRITE setGeminiMonthlyQuota NOTIFY geminiMonthlyQuotaChanged)
    Q_PROPERTY(qint64 geminiCallsThisMonth READ geminiCallsThisMonth WRITE setGeminiCallsThisMonth NOTIFY
                   geminiCallsThisMonthChanged)
    Q_PROPERTY(QDateTime geminiQuotaResetDate READ geminiQuotaResetDate WRITE setGeminiQuotaResetDate NOTIFY
                   geminiQuotaResetDateChanged)
    Q_PROPERTY(QStringList customInstructions READ customInstructions WRITE setCustomInstructions NOTIFY
                   customInstructionsChanged)
    Q_PROPERTY(QList<CustomLabel> customLabels READ customLabels WRITE setCustomLabels NOTIFY customLabelsChanged)
    Q_PROPERTY(QList<PreferredSender> preferredSenders READ preferredSenders WRITE setPreferredSenders NOTIFY
                   preferredSendersChanged)
    Q_PROPERTY(QList<TrustedImageSender> trustedImageSenders READ trustedImageSenders WRITE setTrustedImageSenders
                   NOTIFY trustedImageSendersChanged)
    Q_PROPERTY(bool detailedLoggingEnabled READ detailedLoggingEnabled WRITE setDetailedLoggingEnabled NOTIFY
                   detailedLoggingEnabledChanged)
    Q_PROPERTY(bool phishingDetectionEnabled READ phishingDetectionEnabled WRITE setPhishingDetectionEnabled NOTIFY
                   phishingDetectionEnabledChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed WRITE setSidebarCollapsed NOTIFY sidebarCollapsedChanged)
    Q_PROPERTY(QHash<QUuid, ImportProgress> importProgress READ importProgress WRITE setImportProgress NOTIFY
                   importProgressChanged)
    Q_PROPERTY(bool hideNewslettersFromEmailsTab READ hideNewslettersFromEmailsTab WRITE setHideNewslettersFromEmailsTab
                   NOTIFY hideNewslettersFromEmailsTabChanged)
    Q_PROPERTY(bool showNewsletterTabBadge READ showNewsletterTabBadge WRITE setShowNewsletterTabBadge NOTIFY
                   showNewsletterTabBadgeChanged)
    Q_PROPERTY(bool markEmailAsReadOnView READ markEmailAsReadOnView WRITE setMarkEmailAsReadOnView NOTIFY
                   markEmailAsReadOnViewChanged)
    Q_PROPERTY(std::optional<QUuid> newsletterAccountFilter READ newsletterAccountFilter WRITE
                   setNewsletterAccountFilter NOTIFY newsletterAccountFilterChanged)
    Q_PROPERTY(bool needsInitialSync READ needsInitialSync WRITE setNeedsInitialSync NOTIFY needsInitialSyncChanged)
    Q_PROPERTY(bool autoProgressiveImportEnabled READ autoProgressiveImportEnabled WRITE setAutoProgressiveImportEnabled
                   NOTIFY autoProgressiveImportEnabledChanged)
    Q_PROPERTY(std::optional<QString> llmConfigWarning READ llmConfigWarning WRITE setLlmConfigWarning NOTIFY
                   llmConfigWarningChanged)
    Q_PROPERTY(double textScaleFactor READ textScaleFactor WRITE setTextScaleFactor NOTIFY textScaleFactorChanged)
    Q_PROPERTY(QString textScalePercentage READ textScalePercentage NOTIFY textScaleFactorChanged)
    Q_PROPERTY(bool automaticBackupsEnabled READ automaticBackupsEnabled WRITE setAutomaticBackupsEnabled NOTIFY
                   automaticBackupsEnabledChanged)
    Q_PROPERTY(std::optional<QDateTime> lastBackupDate READ lastBackupDate WRITE setLastBackupDate NOTIFY
                   lastBackupDateChanged)

public:
    static constexpr double minTextScale = 0.75;
    static constexpr double maxTextScale = 2.0;
    static constexpr double textScaleStep = 0.1;
    static constexpr auto defaultOllamaModel = u"llama3.1:8b";

    // `quota` and the services must outlive the preferences. The default
    // Ollama address is that of `endpoints`. `timeZone` gives the calendar
    // days of a new import-progress record. `encryption` seals the message
    // text of the learning examples.
    Preferences(SettingsStore& settings, KeychainService& keychain, const EncryptionService& encryption,
                GeminiQuotaService& quota, HttpClient& http, const Endpoints& endpoints, Clock clock,
                QTimeZone timeZone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~Preferences() override;

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // --- Start-up and saving

    // The reading stage of start-up: every key of these preferences, read,
    // checked and assigned in a fixed order. An absent, empty, undecodable or
    // out-of-range value leaves the property at its initial value; the keys
    // that write themselves are written again as their setters do, except
    // "phishingDetectionEnabled". The quota keeper is rebuilt from the stored
    // figures. Run it once per start-up, before the first `saveSettings()`.
    //
    // The lists and the learning examples are read record by record: the
    // records that decode are kept, and when some do not, the stored bytes
    // are copied once to a key of their own (StoredJson::settle) and the key
    // keeps only the readable part, so that no later save overwrites what
    // could not be read. Learning examples stored in clear by an older
    // version are written again sealed.
    void readStoredSettings();
    // The text scale alone, an out-of-range value left aside as above: the
    // lock screen, shown before the reading stage, is drawn at it too.
    void readTextScale();
    // From now until `readStoredSettings()` has run, `saveSettings()` writes
    // nothing: until then the values in memory are the defaults, and a save
    // made of them would replace what the reading stage is about to read. A
    // save asked for meanwhile is made once the reading stage has run.
    // Start-up calls it before its first step; without it every save writes.
    void holdSavesUntilRead();

    // Reads the Gemini API key from the keyring and keeps it for the
    // synchronous provider checks. Call it once the master key is unlocked.
    // A key that cannot be read counts as none. Never throws. Every save and
    // delete of the key through the keychain service replaces the copy (a
    // read still under way then keeps what it found to itself) and refreshes
    // `llmConfigWarning`.
    [[nodiscard]] QCoro::Task<void> loadGeminiAPIKey();
    // The checks use this key from now on. Changes no warning by itself.
    void setCachedGeminiAPIKey(std::optional<QString> key);

    // Writes every key whose property has no setter of its own, and refreshes
    // `llmConfigWarning` part-way (after the quota figures).
    void saveSettings();
    // The three quota keys only.
    void saveQuotaSettings();

    // --- The model back end

    [[nodiscard]] LLMConfiguration llmConfiguration() const;
    // The provider of the current choice. Throws Error of domain
    // "LLMProviderFactory", code -1, when Gemini is chosen without a key.
    // Leaves `llmConfigWarning` as it is.
    [[nodiscard]] std::shared_ptr<LLMProvider> getCurrentLLMProvider() const;
    // The provider of the current choice, or else the configured Ollama
    // provider; sets or clears `llmConfigWarning` accordingly.
    [[nodiscard]] std::shared_ptr<LLMProvider> currentLLMProvider();
    // Only sets or clears `llmConfigWarning`.
    void validateLLMConfiguration();
    // The process's one Gemini pacing, for every Gemini client.
    [[nodiscard]] const std::shared_ptr<GeminiRateLimiter>& geminiRateLimiter() const { return m_geminiRateLimiter; }
    // The keeper of the monthly Gemini quota; its changes reach the quota properties.
    [[nodiscard]] GeminiQuotaService& geminiQuota() const { return m_quota; }

    // --- Text scale

    // One step larger, at most 2.0; written at once when it changed.
    void increaseTextScale();
    // One step smaller, at least 0.75; written at once when it changed.
    void decreaseTextScale();
    // Back to 1.0; written at once when it changed.
    void resetTextScale();
    // The scale in whole per cent, truncated, followed by "%" ("105%").
    [[nodiscard]] QString textScalePercentage() const;

    // --- Import progress

    // The account's stored progress, or a fresh one (nothing imported, a
    // week wanted) when none is stored. Changes nothing.
    [[nodiscard]] ImportProgress getImportProgress(const QUuid& accountId) const;
    // Stores `progress` under its account, replacing any earlier one, and saves.
    void updateImportProgress(const ImportProgress& progress);
    // Forgets every account's progress (in memory; the caller removes the key);
    // returns how many accounts had one.
    qsizetype clearImportProgress();
    // Forgets the account's progress and saves. Before the settings are
    // read, the record stored for it stays out when they are.
    void removeImportProgress(const QUuid& accountId);

    // --- Properties

    [[nodiscard]] const QList<EmailCategory>& categories() const { return m_categories; }
    void setCategories(const QList<EmailCategory>& categories);
    [[nodiscard]] const CategoryLearning& categoryLearning() const { return m_categoryLearning; }
    void setCategoryLearning(const CategoryLearning& learning);
    [[nodiscard]] const ActionLearning& actionLearning() const { return m_actionLearning; }
    void setActionLearning(const ActionLearning& learning);
    [[nodiscard]] WaitingReplyBehavior waitingReplyBehavior() const { return m_waitingReplyBehavior; }
    void setWaitingReplyBehavior(WaitingReplyBehavior behavior);
    [[nodiscard]] TaskDismissLearning taskDismissLearning() const { return m_taskDismissLearning; }
    void setTaskDismissLearning(TaskDismissLearning learning);
    [[nodiscard]] TaskSortOrder taskSortOrder() const { return m_taskSortOrder; }
    void setTaskSortOrder(TaskSortOrder order);

    [[nodiscard]] LLMProviderType llmProviderType() const { return m_llmProviderType; }
    void setLlmProviderType(LLMProviderType type);
    [[nodiscard]] const QString& ollamaModel() const { return m_ollamaModel; }
    void setOllamaModel(const QString& model);
    [[nodiscard]] const QString& ollamaBaseURL() const { return m_ollamaBaseURL; }
    void setOllamaBaseURL(const QString& baseURL);
    [[nodiscard]] qint64 geminiMonthlyQuota() const;
    void setGeminiMonthlyQuota(qint64 quota);
    [[nodiscard]] qint64 geminiCallsThisMonth() const;
    void setGeminiCallsThisMonth(qint64 calls);
    [[nodiscard]] QDateTime geminiQuotaResetDate() const;
    void setGeminiQuotaResetDate(const QDateTime& date);
    [[nodiscard]] const QStringList& customInstructions() const { return m_customInstructions; }
    void setCustomInstructions(const QStringList& instructions);
    [[nodiscard]] const std::optional<QString>& llmConfigWarning() const { return m_llmConfigWarning; }
    void setLlmConfigWarning(const std::optional<QString>& warning);

    [[nodiscard]] const QList<CustomLabel>& customLabels() const { return m_customLabels; }
    void setCustomLabels(const QList<CustomLabel>& labels);
    [[nodiscard]] const QList<PreferredSender>& preferredSenders() const { return m_preferredSenders; }
    void setPreferredSenders(const QList<PreferredSender>& senders);
    [[nodiscard]] const QList<TrustedImageSender>& trustedImageSenders() const { return m_trustedImageSenders; }
    void setTrustedImageSenders(const QList<TrustedImageSender>& senders);
    [[nodiscard]] const QHash<QUuid, ImportProgress>& importProgress() const { return m_importProgress; }
    void setImportProgress(const QHash<QUuid, ImportProgress>& progress);

    [[nodiscard]] bool detailedLoggingEnabled() const { return m_detailedLoggingEnabled; }
    void setDetailedLoggingEnabled(bool enabled);
    [[nodiscard]] bool phishingDetectionEnabled() const { return m_phishingDetectionEnabled; }
    void setPhishingDetectionEnabled(bool enabled);
    [[nodiscard]] bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    void setSidebarCollapsed(bool collapsed);
    [[nodiscard]] bool hideNewslettersFromEmailsTab() const { return m_hideNewslettersFromEmailsTab; }
    void setHideNewslettersFromEmailsTab(bool hide);
    [[nodiscard]] bool showNewsletterTabBadge() const { return m_showNewsletterTabBadge; }
    void setShowNewsletterTabBadge(bool show);
    [[nodiscard]] bool markEmailAsReadOnView() const { return m_markEmailAsReadOnView; }
    void setMarkEmailAsReadOnView(bool mark);
    [[nodiscard]] const std::optional<QUuid>& newsletterAccountFilter() const { return m_newsletterAccountFilter; }
    void setNewsletterAccountFilter(const std::optional<QUuid>& accountId);
    [[nodiscard]] bool needsInitialSync() const { return m_needsInitialSync; }
    void setNeedsInitialSync(bool needed);
    [[nodiscard]] bool autoProgressiveImportEnabled() const { return m_autoProgressiveImportEnabled; }
    void setAutoProgressiveImportEnabled(bool enabled);
    // Kept between 0.75 and 2.0.
    [[nodiscard]] double textScaleFactor() const { return m_textScaleFactor; }
    void setTextScaleFactor(double factor);
    [[nodiscard]] bool automaticBackupsEnabled() const { return m_automaticBackupsEnabled; }
    void setAutomaticBackupsEnabled(bool enabled);
    [[nodiscard]] const std::optional<QDateTime>& lastBackupDate() const { return m_lastBackupDate; }
    void setLastBackupDate(const std::optional<QDateTime>& date);

Q_SIGNALS:
    void categoriesChanged();
    void categoryLearningChanged();
    void actionLearningChanged();
    void waitingReplyBehaviorChanged();
    void taskDismissLearningChanged();
    void taskSortOrderChanged();
    void llmProviderTypeChanged();
    void ollamaModelChanged();
    void ollamaBaseURLChanged();
    void geminiMonthlyQuotaChanged();
    void geminiCallsThisMonthChanged();
    void geminiQuotaResetDateChanged();
    void customInstructionsChanged();
    void customLabelsChanged();
    void preferredSendersChanged();
    void trustedImageSendersChanged();
    void detailedLoggingEnabledChanged();
    void phishingDetectionEnabledChanged();
    void sidebarCollapsedChanged();
    void importProgressChanged();
    void hideNewslettersFromEmailsTabChanged();
    void showNewsletterTabBadgeChanged();
    void markEmailAsReadOnViewChanged();
    void newsletterAccountFilterChanged();
    void needsInitialSyncChanged();
    void autoProgressiveImportEnabledChanged();
    void llmConfigWarningChanged();
    void textScaleFactorChanged();
    void automaticBackupsEnabledChanged();
    void lastBackupDateChanged();

private:
    struct QuotaFigures
    {
        qint64 monthlyQuota = 0;
        qint64 callsThisMonth = 0;
        QDateTime resetDate;
    };

    template <typename T>
    bool assign(T& member, const T& value, void (Preferences::*changed)());

    void readLearning();
    // The learning value under `key`. While the master key is locked it
    // stays unread, and `writeSealed` leaves it alone, until a later read.
    template <typename T>
    std::optional<T> readSealed(const QString& key,
                                const std::function<StoredJson::Decoded<T>(const QByteArray&)>& decode);
    // The sealed bytes of `learning`; none, after logging, when it cannot be sealed now.
    template <typename T>
    std::optional<QByteArray> sealedBytes(const QString& key, const T& learning) const;
    // The form unreadable learning bytes are kept aside in; none, after
    // logging, when they cannot be sealed now.
    std::optional<QByteArray> sealedAside(const QString& key, const QByteArray& bytes) const;
    // Never writes message text in clear: what cannot be sealed now keeps
    // its stored value, and is written by a later save.
    template <typename T>
    void writeSealed(const QString& key, const T& learning);
    void readTaskPreferences();
    void readModelChoice();
    void readListsAndScale();
    void readImportProgress();
    void readSwitches();
    void readNewsletterAccountFilter();

    // Takes `scale` as the new factor, stores it and logs `logLine`.
    void changeTextScale(double scale, const QString& logLine);
    [[nodiscard]] LLMProviderChoice::GeminiKeyLoader cachedKeyLoader() const;
    // Publishes the quota figures that the keeper's service changed.
    void takeQuotaFigures();

    SettingsStore& m_settings;
    KeychainService& m_keychain;
    const SealedLearning m_sealedLearning;
    GeminiQuotaService& m_quota;
    HttpClient& m_http;
    const Endpoints m_endpoints;
    const Clock m_clock;
    const QTimeZone m_timeZone;
    std::shared_ptr<GeminiRateLimiter> m_geminiRateLimiter;
    std::optional<QString> m_geminiAPIKey;
    // Counts the keys the keychain service announced.
    quint64 m_geminiKeyChanges = 0;
    // Set only while the reading stage assigns the logging and phishing switches.
    bool m_isLoadingSettings = false;
    // Learning keys whose stored examples could not be read for want of the key.
    QSet<QString> m_heldKeys;
    // Start-up has begun and the reading stage has not yet run.
    bool m_savesHeld = false;
    // A save was asked for while they were held.
    bool m_saveWaiting = false;
    // Accounts whose import progress went while saves were held.
    QSet<QUuid> m_removedImportProgress;
    QuotaFigures m_quotaFigures;

    QList<EmailCategory> m_categories;
    CategoryLearning m_categoryLearning;
    ActionLearning m_actionLearning;
    WaitingReplyBehavior m_waitingReplyBehavior = WaitingReplyBehavior::askEveryTime;
    TaskDismissLearning m_taskDismissLearning = TaskDismissLearning::askEveryTime;
    TaskSortOrder m_taskSortOrder = TaskSortOrder::priorityFirst;
    LLMProviderType m_llmProviderType = LLMProviderType::ollama;
    QString m_ollamaModel;
    QString m_ollamaBaseURL;
    QStringList m_customInstructions;
    std::optional<QString> m_llmConfigWarning;
    QList<CustomLabel> m_customLabels;
    QList<PreferredSender> m_preferredSenders;
    QList<TrustedImageSender> m_trustedImageSenders;
    QHash<QUuid, ImportProgress> m_importProgress;
    bool m_detailedLoggingEnabled = false;
    bool m_phishingDetectionEnabled = true;
    bool m_sidebarCollapsed = false;
    bool m_hideNewslettersFromEmailsTab = true;
    bool m_showNewsletterTabBadge = false;
    bool m_markEmailAsReadOnView = true;
    std::optional<QUuid> m_newsletterAccountFilter;
    bool m_needsInitialSync = false;
    bool m_autoProgressiveImportEnabled = true;
    double m_textScaleFactor = 1.0;
    bool m_automaticBackupsEnabled = true;
    std::optional<QDateTime> m_lastBackupDate;
};

} // namespace qm
