#pragma once

#include "state/sync/ManualSyncRun.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;
class EmailsTabAlerts;
class EmailsTabSheets;

// The emails tab's hold on the manual sync run: Sync starts it, Cancel asks
// first whether to keep what was done, and its end is told in an alert and
// closes the first sync's overlay.
class EmailsRunControl : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab")

public:
    EmailsRunControl(AppState& state, ManualSyncRun& run, EmailsTabAlerts& alerts, EmailsTabSheets& sheets,
                     QObject* parent = nullptr);

    Q_INVOKABLE void sync();
    Q_INVOKABLE void requestCancel();
    Q_INVOKABLE void saveProgress();
    Q_INVOKABLE void discardAll();
    Q_INVOKABLE void continueRun();
    // The quota alert's way on: the local model from now on, and a new run.
    Q_INVOKABLE void continueWithOllama();

private:
    void runFinished(ManualSyncRun::Ending ending, const QString& failureMessage);

    AppState& m_state;
    ManualSyncRun& m_run;
    EmailsTabAlerts& m_alerts;
    EmailsTabSheets& m_sheets;
};

} // namespace qm
