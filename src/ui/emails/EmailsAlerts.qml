import QtQuick
import QtQuick.Controls
import Quillmarsh.Emails

// The emails tab's six alerts. Each is shown while what raised it is set,
// and every button clears it again.
Item {
    id: alerts

    required property EmailsTabModel tab

    ChoiceAlert {
        title: qsTr("Gemini Quota Reached")
        message: alerts.tab.quotaMessage
        choices: [qsTr("Continue with Ollama"), qsTr("Open Settings"), qsTr("Cancel")]
        cancelIndex: 2
        visible: alerts.tab.showingQuotaAlert
        onChosen: index => index === 0 ? alerts.tab.continueWithOllama() : alerts.tab.closeQuotaAlert()
    }
    ChoiceAlert {
        title: alerts.tab.errorAlertTitle
        message: alerts.tab.errorAlertText
        choices: [qsTr("OK")]
        cancelIndex: 0
        visible: alerts.tab.showingErrorAlert
        onChosen: alerts.tab.closeErrorAlert()
    }
    ChoiceAlert {
        title: qsTr("Re-authentication Required")
        message: alerts.tab.reauthenticationMessage
        choices: [qsTr("Re-authenticate"), qsTr("Cancel")]
        cancelIndex: 1
        visible: alerts.tab.showingReauthentication
        onChosen: index => index === 0 ? alerts.tab.reauthenticatePending() : alerts.tab.closeReauthentication()
    }
    ChoiceAlert {
        title: qsTr("Processing in Progress")
        message: alerts.tab.cancelConfirmationMessage
        choices: [qsTr("Save Progress"), qsTr("Discard All"), qsTr("Continue")]
        cancelIndex: 2
        destructiveIndex: 1
        visible: alerts.tab.showingCancelConfirmation
        onChosen: index => index === 0 ? alerts.tab.saveProgress()
                                       : index === 1 ? alerts.tab.discardAll() : alerts.tab.continueRun()
    }
    ChoiceAlert {
        title: qsTr("Authentication Warning")
        message: alerts.tab.persistenceWarningMessage
        choices: [qsTr("Try Again"), qsTr("Re-authenticate"), qsTr("Dismiss")]
        cancelIndex: 2
        visible: alerts.tab.showingPersistenceWarning
        onChosen: index => index === 0 ? alerts.tab.retryTokenSave()
                                       : index === 1 ? alerts.tab.reauthenticateFromWarning()
                                                     : alerts.tab.closePersistenceWarning()
    }
    ChoiceAlert {
        title: qsTr("Settings Could Not Be Read")
        message: alerts.tab.settingsWarningMessage
        choices: [qsTr("OK")]
        cancelIndex: 0
        visible: alerts.tab.showingSettingsWarning
        onChosen: alerts.tab.closeSettingsWarning()
    }
}
