/*
 * Backs a QML settings tab with one in-memory BackgroundSyncConfig, held in m_config. The field
 * getters read that struct directly, and the editable fields and their caption texts share a
 * single signal, configChanged, so that a control and the text beside it are read again together.
 * Data enters the copy through loadConfig or a setter and leaves it through saveConfig. State
 * outside the struct (the Ollama section's visibility, the mark-as-read preference and the save
 * confirmation) has signals of its own. The confirmation is taken down by a coroutine that waits
 * on the sleeper and is called off through a cancel token.
 */
#pragma once

#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "services/sync/BackgroundSyncConfig.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class BackgroundSyncWiring;
class Preferences;
class SettingsStore;

// The background-sync tab of the settings: its own copy of the stored
// configuration, edited by the controls and handed to the engine only by
// Save Settings, which writes every field (the three without controls as
// they were) and shows a confirmation for two seconds. The mark-as-read
// switch is the preference itself and stores itself. Main thread.
class BackgroundSyncSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY configChanged)
    Q_PROPERTY(QString enabledCaption READ enabledCaption NOTIFY configChanged)
    Q_PROPERTY(int incrementalIntervalSeconds READ incrementalIntervalSeconds WRITE setIncrementalIntervalSeconds NOTIFY
                   configChanged)
    Q_PROPERTY(int fullReconciliationIntervalSeconds READ fullReconciliationIntervalSeconds WRITE
                   setFullReconciliationIntervalSeconds NOTIFY configChanged)
    Q_PROPERTY(
        int deepSyncIntervalSeconds READ deepSyncIntervalSeconds WRITE setDeepSyncIntervalSeconds NOTIFY configChanged)
    Q_PROPERTY(int minBatteryPercent READ minBatteryPercent WRITE setMinBatteryPercent NOTIFY configChanged)
    Q_PROPERTY(double maxCpuPercent READ maxCpuPercent WRITE setMaxCpuPercent NOTIFY configChanged)
    Q_PROPERTY(double maxMemoryPercent READ maxMemoryPercent WRITE setMaxMemoryPercent NOTIFY configChanged)
    Q_PROPERTY(
        bool checkOllamaAvailability READ checkOllamaAvailability WRITE setCheckOllamaAvailability NOTIFY configChanged)
    Q_PROPERTY(bool deferIfOllamaActive READ deferIfOllamaActive WRITE setDeferIfOllamaActive NOTIFY configChanged)
    Q_PROPERTY(int maxConcurrentOllamaRequests READ maxConcurrentOllamaRequests WRITE setMaxConcurrentOllamaRequests
                   NOTIFY configChanged)
    Q_PROPERTY(QString incrementalText READ incrementalText NOTIFY configChanged)
    Q_PROPERTY(QString fullReconciliationText READ fullReconciliationText NOTIFY configChanged)
    Q_PROPERTY(QString deepSyncText READ deepSyncText NOTIFY configChanged)
    Q_PROPERTY(QString batteryText READ batteryText NOTIFY configChanged)
    Q_PROPERTY(QString cpuText READ cpuText NOTIFY configChanged)
    Q_PROPERTY(QString memoryText READ memoryText NOTIFY configChanged)
    Q_PROPERTY(bool showsOllamaSection READ showsOllamaSection NOTIFY showsOllamaSectionChanged)
    Q_PROPERTY(bool markEmailAsReadOnView READ markEmailAsReadOnView WRITE setMarkEmailAsReadOnView NOTIFY
                   markEmailAsReadOnViewChanged)
    Q_PROPERTY(bool showingSaveConfirmation READ showingSaveConfirmation NOTIFY showingSaveConfirmationChanged)

public:
    static constexpr std::chrono::milliseconds confirmationTime{2000};

    // The first three are references, so whoever builds this must keep those objects alive for the
    // model's lifetime; the sleeper is held by value.
    struct Dependencies
    {
        SettingsStore& settings;
        Preferences& preferences;
        BackgroundSyncWiring& wiring;
        // Times the confirmation.
        Sleeper sleeper;
    };

    // QML_ELEMENT lets QML create the type, which needs a constructor callable without arguments;
    // the other one takes the collaborators explicitly.
    explicit BackgroundSyncSettingsModel(QObject* parent = nullptr);
    explicit BackgroundSyncSettingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~BackgroundSyncSettingsModel() override;

    // This is the live copy, unsaved edits included, and not what the store holds. The reference
    // sees later edits too, so a caller that wants a snapshot has to copy it.
    [[nodiscard]] const BackgroundSyncConfig& config() const { return m_config; }

    [[nodiscard]] bool isEnabled() const { return m_config.isEnabled; }
    void setIsEnabled(bool enabled);
    [[nodiscard]] QString enabledCaption() const;
    [[nodiscard]] int incrementalIntervalSeconds() const { return m_config.incrementalIntervalSeconds; }
    void setIncrementalIntervalSeconds(int seconds);
    [[nodiscard]] int fullReconciliationIntervalSeconds() const { return m_config.fullReconciliationIntervalSeconds; }
    void setFullReconciliationIntervalSeconds(int seconds);
    [[nodiscard]] int deepSyncIntervalSeconds() const { return m_config.deepSyncIntervalSeconds; }
    void setDeepSyncIntervalSeconds(int seconds);
    [[nodiscard]] int minBatteryPercent() const { return m_config.minBatteryPercent; }
    void setMinBatteryPercent(int percent);
    [[nodiscard]] double maxCpuPercent() const { return m_config.maxCpuPercent; }
    void setMaxCpuPercent(double percent);
    [[nodiscard]] double maxMemoryPercent() const { return m_config.maxMemoryPercent; }
    void setMaxMemoryPercent(double percent);
    [[nodiscard]] bool checkOllamaAvailability() const { return m_config.checkOllamaAvailability; }
    void setCheckOllamaAvailability(bool check);
    [[nodiscard]] bool deferIfOllamaActive() const { return m_config.deferIfOllamaActive; }
    void setDeferIfOllamaActive(bool defer);
    [[nodiscard]] int maxConcurrentOllamaRequests() const { return m_config.maxConcurrentOllamaRequests; }
    void setMaxConcurrentOllamaRequests(int count);

    // Follows the examples given at formatTimeInterval: 300 seconds read "5 minutes" and 1800 read
    // "0.5 hours", so hours take over from minutes at half an hour at the latest.
    [[nodiscard]] QString incrementalText() const { return formatTimeInterval(m_config.incrementalIntervalSeconds); }
    [[nodiscard]] QString fullReconciliationText() const;
    [[nodiscard]] QString deepSyncText() const { return formatTimeInterval(m_config.deepSyncIntervalSeconds); }
    [[nodiscard]] QString batteryText() const;
    [[nodiscard]] QString cpuText() const;
    [[nodiscard]] QString memoryText() const;

    [[nodiscard]] bool showsOllamaSection() const;
    [[nodiscard]] bool markEmailAsReadOnView() const;
    void setMarkEmailAsReadOnView(bool mark);
    [[nodiscard]] bool showingSaveConfirmation() const { return m_showingSaveConfirmation; }

    // "5 minutes", "1 minute", "0.5 hours", "1 hour", "72 hours".
    [[nodiscard]] static QString formatTimeInterval(int seconds);

    // Each time the tab is shown: the stored configuration, when it reads
    // as a whole; else the values stay as they are.
    Q_INVOKABLE void loadConfig();
    // Stores the copy and hands it to the engine.
    Q_INVOKABLE void saveConfig();

Q_SIGNALS:
    // Carries no field name: after one edit, each binding on a property notified by this signal is
    // evaluated again, whichever field moved.
    void configChanged();
    void showsOllamaSectionChanged();
    void markEmailAsReadOnViewChanged();
    void showingSaveConfirmationChanged();

private:
    // T is deduced from both arguments, so they must have exactly the same type: an int literal
    // passed for a double field such as maxCpuPercent does not compile. The definition is not in
    // the header, so only the source file that holds it can use the template.
    template <typename T>
    void change(T& field, const T& value);
    void setShowingSaveConfirmation(bool showing);
    // The token is taken by value, so the coroutine's frame keeps its own handle when
    // m_confirmationTimer is given a new one. With saves at 0 s and 1.5 s, the first hide, due at
    // 2 s, must be cancelled for the message to stay until 3.5 s. The coroutine works on this
    // object after its wait, so the model has to outlive any wait that is not cancelled.
    [[nodiscard]] QCoro::Task<void> hideConfirmationLater(CancelToken cancel);

    SettingsStore& m_settings;
    // Turns null by itself when the Preferences object is destroyed. The two plain references
    // beside it have no such tracking and rely on their objects outliving the model.
    QPointer<Preferences> m_preferences;
    BackgroundSyncWiring& m_wiring;
    Sleeper m_sleeper;
    // The whole struct is kept, not just the fields with controls, so that a save can write the
    // others back with the values that were loaded.
    BackgroundSyncConfig m_config;
    bool m_showingSaveConfirmation = false;
    // The pending hide of the confirmation, which a later save replaces.
    CancelToken m_confirmationTimer;
};

} // namespace qm
