import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Emails
import Quillmarsh.Settings

// The emails tab's seven alerts. Each is shown while what raised it is set,
// and every button clears it again; each is made the first time it shows.
Item {
    id: view

    required property EmailsTabAlerts alerts
    // Answers the quota and cancel questions.
    required property EmailsRunControl run

    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingQuotaAlert
        sourceComponent: ChoiceAlert {
            title: qsTr("Gemini Quota Reached")
            message: view.alerts.quotaMessage
            choices: [qsTr("Continue with Ollama"), qsTr("Open Settings"), qsTr("Cancel")]
            cancelIndex: 2
            visible: view.alerts.showingQuotaAlert
            onChosen: index => {
                if (index === 0) {
                    view.run.continueWithOllama();
                    return;
                }
                view.alerts.closeQuotaAlert();
                // The model's settings, where the key and the provider are chosen.
                if (index === 1)
                    SettingsTabSelection.open("llm");
            }
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingErrorAlert
        sourceComponent: ChoiceAlert {
            title: view.alerts.errorAlertTitle
            message: view.alerts.errorAlertText
            choices: [qsTr("OK")]
            cancelIndex: 0
            visible: view.alerts.showingErrorAlert
            onChosen: view.alerts.closeErrorAlert()
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingReauthentication
        sourceComponent: ChoiceAlert {
            title: qsTr("Re-authentication Required")
            message: view.alerts.reauthenticationMessage
            choices: [qsTr("Re-authenticate"), qsTr("Cancel")]
            cancelIndex: 1
            visible: view.alerts.showingReauthentication
            onChosen: index => index === 0 ? view.alerts.reauthenticatePending() : view.alerts.closeReauthentication()
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingCancelConfirmation
        sourceComponent: ChoiceAlert {
            title: qsTr("Processing in Progress")
            message: view.alerts.cancelConfirmationMessage
            choices: [qsTr("Save Progress"), qsTr("Discard All"), qsTr("Continue")]
            cancelIndex: 2
            destructiveIndex: 1
            visible: view.alerts.showingCancelConfirmation
            onChosen: index => index === 0 ? view.run.saveProgress()
                                           : index === 1 ? view.run.discardAll() : view.run.continueRun()
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingPersistenceWarning
        sourceComponent: ChoiceAlert {
            title: qsTr("Authentication Warning")
            message: view.alerts.persistenceWarningMessage
            choices: [qsTr("Try Again"), qsTr("Re-authenticate"), qsTr("Dismiss")]
            cancelIndex: 2
            visible: view.alerts.showingPersistenceWarning
            onChosen: index => index === 0 ? view.alerts.retryTokenSave()
                                           : index === 1 ? view.alerts.reauthenticateFromWarning()
                                                         : view.alerts.closePersistenceWarning()
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingSettingsWarning
        sourceComponent: ChoiceAlert {
            title: qsTr("Settings Could Not Be Read")
            message: view.alerts.settingsWarningMessage
            choices: [qsTr("OK")]
            cancelIndex: 0
            visible: view.alerts.showingSettingsWarning
            onChosen: view.alerts.closeSettingsWarning()
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: view.alerts.showingRestoreNotice
        sourceComponent: ChoiceAlert {
            title: qsTr("Backup Restored")
            message: view.alerts.restoreNoticeMessage
            choices: [qsTr("OK")]
            cancelIndex: 0
            visible: view.alerts.showingRestoreNotice
            onChosen: view.alerts.closeRestoreNotice()
        }
    }
}
