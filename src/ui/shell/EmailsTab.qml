import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails
import Quillmarsh.Shell

// The emails tab: its toolbar, the model warning, then the welcome, the
// loading screen, the list pane (the status strip above the list) or the
// invitation to sync; its alerts and the suggestions sheet on top.
Item {
    id: tab

    signal searchRequested()

    readonly property EmailsTabModel model: tabModel

    EmailsTabModel {
        id: tabModel
    }

    Component.onCompleted: tabModel.checkOnboarding()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        EmailsToolbar {
            Layout.fillWidth: true
            tab: tabModel
            onSearchRequested: tab.searchRequested()
        }
        LlmWarningBanner {
            Layout.fillWidth: true
            visible: tabModel.llmConfigWarning !== ""
            text: tabModel.llmConfigWarning
            onDismissed: tabModel.dismissLlmConfigWarning()
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabModel.content

            WelcomeView {
                onAddAccount: tabModel.addAccount()
            }
            LoadingScreen {
            }
            ColumnLayout {
                spacing: 0

                StatusBar {
                    Layout.fillWidth: true
                    isProcessing: tabModel.isProcessing
                    progress: tabModel.progress
                    message: tabModel.statusMessage
                    categoryCount: tabModel.statusCategoryCount
                }
                // The email list of the sidebar's selection goes here, built
                // afresh whenever `tabModel.listIdentity` changes, fed with
                // `tabModel.paneEmails` and the list context, and calling back
                // `tabModel.recategorize` and `tabModel.removeEmailsFromUI`.
                Item {
                    id: emailListPlace
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
            EmptyState {
                symbolName: "tray"
                title: qsTr("No Emails Loaded")
                message: qsTr("Select a date range and click 'Process Emails' to begin")
            }
        }
    }

    EmailsAlerts {
        anchors.fill: parent
        tab: tabModel
    }
    CategorySuggestionsSheet {
        suggestions: tabModel.suggestions
        visible: tabModel.showingCategorySuggestions
        onClosed: tabModel.showingCategorySuggestions = false
    }
}
