import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Emails
import Quillmarsh.Reading
import Quillmarsh.Onboarding
import Quillmarsh.Settings
import Quillmarsh.Shell
import Quillmarsh.SyncSettings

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

    Component.onCompleted: {
        tabModel.checkOnboarding();
        EmailWindowService.setNavigationEmails(tabModel.paneEmails);
    }

    // A message window's Previous and Next walk the messages listed here.
    Connections {
        target: tabModel
        function onPaneChanged() {
            EmailWindowService.setNavigationEmails(tabModel.paneEmails);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        EmailsToolbar {
            id: toolbar
            Layout.fillWidth: true
            tab: tabModel
            onSearchRequested: tab.searchRequested()
            onFetchOptionsRequested: fetchOptions.open()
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
                // A new list for every selection: its search, sort and
                // focus start afresh.
                Loader {
                    id: emailList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property string identity: tabModel.listIdentity
                    onIdentityChanged: {
                        active = false;
                        active = true;
                    }
                    sourceComponent: EmailListView {
                        emails: tabModel.paneEmails
                        contextKind: tabModel.listContext
                        contextName: tabModel.listContextName
                        contextSymbol: tabModel.listContextSymbol
                        contextColor: tabModel.listContextColor
                        isQuickLookShowing: QuickLookService.isShowing
                        onSelect: (emailId, accountId) => {
                            QuickLookService.dismiss();
                            EmailWindowService.open(emailId, accountId);
                        }
                        onQuickLook: (emailId, accountId) => QuickLookService.toggle(emailId, accountId)
                        onFocusMoved: (emailId, accountId) => QuickLookService.updatePreview(emailId, accountId)
                        onRecategorize: (emailId, accountId, category) => tabModel.recategorize(emailId, accountId,
                                                                                                category)
                        onUpdateLabels: (emailId, accountId, labels, customLabelIds) => tabModel.updateLabels(
                                            emailId, accountId, labels, customLabelIds)
                        onRemoveEmails: ids => tabModel.removeEmailsFromUI(ids)
                    }
                }
            }
            EmptyState {
                objectName: "noEmailsLoaded"
                symbolName: "tray"
                title: qsTr("No Emails Loaded")
                message: qsTr("Click Sync to fetch your emails, or Import to choose a date range")
            }
        }
    }

    EmailsAlerts {
        anchors.fill: parent
        tab: tabModel
    }
    AccountSetupSheet {
        visible: tabModel.showingAccountSetup
        onClosed: tabModel.showingAccountSetup = false
    }
    FetchOptionsPopup {
        id: fetchOptions
        objectName: "fetchOptions"
        parent: toolbar.importButton
        x: Math.round((parent.width - width) / 2)
        y: parent.height
    }
    OnboardingWindow {
        visible: tabModel.showingOnboarding
        onClosed: tabModel.showingOnboarding = false
    }
    InitialSyncOverlay {
        visible: tabModel.showingInitialSync
        onContinueInBackground: tabModel.showingInitialSync = false
    }
    CategorySuggestionsSheet {
        suggestions: tabModel.suggestions
        visible: tabModel.showingCategorySuggestions
        onClosed: tabModel.showingCategorySuggestions = false
    }
}
