#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;
class EmailProcessor;
class ManualSyncRun;
class NetworkMonitor;

// What the emails tab tells at a glance: which view its content area shows,
// the model warning, and the toolbar's buttons and indicators (offline, the
// import's progress, the background sync, the manual run's progress).
class EmailsTabStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab")
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(QString llmConfigWarning READ llmConfigWarning NOTIFY changed)

    Q_PROPERTY(bool isOffline READ isOffline NOTIFY changed)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(bool hasEmails READ hasEmails NOTIFY changed)
    Q_PROPERTY(bool showsCancel READ showsCancel NOTIFY changed)
    // Sync and Import wait while a backup is restored.
    Q_PROPERTY(bool isSyncHeld READ isSyncHeld NOTIFY changed)
    Q_PROPERTY(QString syncButtonTooltip READ syncButtonTooltip NOTIFY changed)

    Q_PROPERTY(bool showsImport READ showsImport NOTIFY changed)
    Q_PROPERTY(double importFraction READ importFraction NOTIFY changed)
    Q_PROPERTY(QString importText READ importText NOTIFY changed)
    Q_PROPERTY(QString importHelp READ importHelp NOTIFY changed)

    Q_PROPERTY(BackgroundIndicator backgroundIndicator READ backgroundIndicator NOTIFY changed)
    Q_PROPERTY(double backgroundFraction READ backgroundFraction NOTIFY changed)
    Q_PROPERTY(QString backgroundText READ backgroundText NOTIFY changed)
    Q_PROPERTY(QString backgroundHelp READ backgroundHelp NOTIFY changed)
    // What the last sync left wrong, as the status line says it; empty when
    // nothing is. The last sync's mark warns instead of reading "all well".
    Q_PROPERTY(QString syncWarning READ syncWarning NOTIFY changed)

    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)

public:
    // The one view the content area shows.
    enum class Content { Welcome, Loading, List, Empty };
    Q_ENUM(Content)
    enum class BackgroundIndicator { None, Progress, Status, LastSync };
    Q_ENUM(BackgroundIndicator)

    EmailsTabStatus(AppState& state, EmailProcessor& processor, ManualSyncRun& run, NetworkMonitor& network,
                    Clock clock, QTimeZone timeZone, QObject* parent = nullptr);
    ~EmailsTabStatus() override;

    [[nodiscard]] static Content contentFor(bool hasAccounts, bool isLoading, bool hasEmails, bool isProcessing);

    [[nodiscard]] Content content() const;
    [[nodiscard]] QString llmConfigWarning() const;
    [[nodiscard]] bool isOffline() const;
    [[nodiscard]] bool hasAccounts() const;
    [[nodiscard]] bool hasEmails() const;
    // Cancel stands in for Sync from a run's start to its end, also between
    // two accounts' passes.
    [[nodiscard]] bool showsCancel() const { return isProcessing(); }
    [[nodiscard]] bool isSyncHeld() const;
    [[nodiscard]] QString syncButtonTooltip() const;

    [[nodiscard]] bool showsImport() const;
    [[nodiscard]] double importFraction() const;
    [[nodiscard]] QString importText() const;
    [[nodiscard]] QString importHelp() const;

    [[nodiscard]] BackgroundIndicator backgroundIndicator() const;
    [[nodiscard]] double backgroundFraction() const;
    [[nodiscard]] QString backgroundText() const;
    [[nodiscard]] QString backgroundHelp() const;
    [[nodiscard]] QString syncWarning() const;

    [[nodiscard]] bool isProcessing() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString statusMessage() const;

    Q_INVOKABLE void dismissLlmConfigWarning();

Q_SIGNALS:
    void changed();

private:
    void connectState();

    struct ImportSummary;
    [[nodiscard]] std::optional<ImportSummary> importSummary() const;

    AppState& m_state;
    EmailProcessor& m_processor;
    ManualSyncRun& m_run;
    NetworkMonitor& m_network;
    Clock m_clock;
    QTimeZone m_timeZone;
};

} // namespace qm
