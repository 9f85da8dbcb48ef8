#pragma once

#include "core/Clock.h"
#include "services/llm/OllamaServiceFactory.h"
// Complete types for the properties' meta types.
#include "ui/emails/EmailsPane.h"
#include "ui/emails/EmailsRunControl.h"
#include "ui/emails/EmailsTabAlerts.h"
#include "ui/emails/EmailsTabSheets.h"
#include "ui/emails/EmailsTabStatus.h"

#include <QObject>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AccountReauthentication;
class AppState;
class EmailProcessor;
class ManualSyncRun;
class MessageActions;
class NetworkMonitor;
class PaneFilterMaker;
class RefreshTokenPersistence;
class SettingsStore;

// The emails tab, one part per job: what it tells at a glance (`status`),
// the list pane and the list's callbacks (`pane`), its alerts, its sheets,
// and its hold on the manual sync run (`run`).
class EmailsTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::EmailsTabStatus* status READ status CONSTANT)
    Q_PROPERTY(qm::EmailsPane* pane READ pane CONSTANT)
    Q_PROPERTY(qm::EmailsTabAlerts* alerts READ alerts CONSTANT)
    Q_PROPERTY(qm::EmailsTabSheets* sheets READ sheets CONSTANT)
    Q_PROPERTY(qm::EmailsRunControl* run READ run CONSTANT)

public:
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
        PaneFilterMaker& paneFilters;
        // The category suggestions' client, built afresh for each analysis.
        OllamaServiceFactory ollama;
        Clock clock;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    explicit EmailsTabModel(QObject* parent = nullptr);
    explicit EmailsTabModel(Dependencies dependencies, QObject* parent = nullptr);
    ~EmailsTabModel() override;

    [[nodiscard]] EmailsTabStatus* status() const { return m_status; }
    [[nodiscard]] EmailsPane* pane() const { return m_pane; }
    [[nodiscard]] EmailsTabAlerts* alerts() const { return m_alerts; }
    [[nodiscard]] EmailsTabSheets* sheets() const { return m_sheets; }
    [[nodiscard]] EmailsRunControl* run() const { return m_run; }

private:
    EmailsTabStatus* m_status = nullptr;
    EmailsPane* m_pane = nullptr;
    EmailsTabAlerts* m_alerts = nullptr;
    EmailsTabSheets* m_sheets = nullptr;
    EmailsRunControl* m_run = nullptr;
};

} // namespace qm
