import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Emails
import Quillmarsh.Reading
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

    Component.onCompleted: {
        tabModel.sheets.checkOnboarding();
        EmailWindowService.setNavigationEmails(EmailWindowService.EmailsTab, tabModel.pane.paneEmails);
    }

    // Previous and Next of a message window opened here walk the messages
    // listed here.
    Connections {
        target: tabModel.pane
        function onPaneChanged() {
            EmailWindowService.setNavigationEmails(EmailWindowService.EmailsTab, tabModel.pane.paneEmails);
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
        // The warning, the welcome and the invitation are made only while
        // they show: a start with mail needs none of them.
        Loader {
            Layout.fillWidth: true
            active: tabModel.status.llmConfigWarning !== ""
            visible: active
            sourceComponent: LlmWarningBanner {
                text: tabModel.status.llmConfigWarning
                onDismissed: tabModel.status.dismissLlmConfigWarning()
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabModel.status.content

            Loader {
                active: tabModel.status.content === EmailsTabStatus.Welcome
                sourceComponent: WelcomeView {
                    onAddAccount: tabModel.sheets.addAccount()
                }
            }
            LoadingScreen {
            }
            ColumnLayout {
                spacing: 0

                StatusBar {
                    Layout.fillWidth: true
                    isProcessing: tabModel.status.isProcessing
                    progress: tabModel.status.progress
                    message: tabModel.status.statusMessage
                    categoryCount: tabModel.pane.statusCategoryCount
                }
                // A new list for every selection: its search, sort and
                // focus start afresh.
                Loader {
                    id: emailList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property string identity: tabModel.pane.listIdentity
                    onIdentityChanged: {
                        active = false;
                        active = true;
                    }
                    sourceComponent: EmailListView {
                        emails: tabModel.pane.paneEmails
                        contextKind: tabModel.pane.listContext
                        contextName: tabModel.pane.listContextName
                        contextSymbol: tabModel.pane.listContextSymbol
                        contextColor: tabModel.pane.listContextColor
                        isQuickLookShowing: QuickLookService.isShowing
                        onSelect: (emailId, accountId) => {
                            QuickLookService.dismiss();
                            EmailWindowService.openFrom(emailId, accountId, EmailWindowService.EmailsTab);
                        }
                        onQuickLook: (emailId, accountId) => QuickLookService.toggle(emailId, accountId)
                        onFocusMoved: (emailId, accountId) => QuickLookService.updatePreview(emailId, accountId)
                        onRecategorize: (emailId, accountId, category) => tabModel.pane.recategorize(emailId, accountId,
                                                                                                     category)
                        onUpdateLabels: (emailId, accountId, labels, customLabelIds) => tabModel.pane.updateLabels(
                                            emailId, accountId, labels, customLabelIds)
                    }
                }
            }
            Loader {
                active: tabModel.status.content === EmailsTabStatus.Empty
                sourceComponent: EmptyState {
                    objectName: "noEmailsLoaded"
                    symbolName: "tray"
                    title: qsTr("No Emails Loaded")
                    message: qsTr("Click Sync to fetch your emails, or Import to choose a date range")
                }
            }
        }
    }

    EmailsAlerts {
        anchors.fill: parent
        alerts: tabModel.alerts
        run: tabModel.run
    }
    // The sheets are made the first time they show, over the tab as their
    // parent, which sizes them. They are read from their files then, which
    // keeps their types out of the start-up.
    LazyLoader {
        id: accountSetup
        anchors.fill: parent
        wanted: tabModel.sheets.showingAccountSetup
        source: "../Settings/AccountSetupSheet.qml"
    }
    Binding {
        target: accountSetup.item
        property: "visible"
        value: tabModel.sheets.showingAccountSetup
    }
    Connections {
        target: accountSetup.item
        function onClosed() {
            tabModel.sheets.showingAccountSetup = false;
        }
    }
    // The import settings, made the first time they open, under the Import
    // button, and only then read from their file.
    Loader {
        id: fetchOptions

        function open() {
            if (!item)
                setSource("../SyncSettings/FetchOptionsPopup.qml", { parent: toolbar.importButton });
            item.open();
        }

        objectName: "fetchOptions"
    }
    LazyLoader {
        id: onboarding
        anchors.fill: parent
        wanted: tabModel.sheets.showingOnboarding
        source: "../Onboarding/OnboardingWindow.qml"
    }
    Binding {
        target: onboarding.item
        property: "visible"
        value: tabModel.sheets.showingOnboarding
    }
    Connections {
        target: onboarding.item
        function onClosed() {
            tabModel.sheets.showingOnboarding = false;
        }
    }
    LazyLoader {
        id: initialSync
        anchors.fill: parent
        wanted: tabModel.sheets.showingInitialSync
        source: "../SyncSettings/InitialSyncOverlay.qml"
    }
    Binding {
        target: initialSync.item
        property: "visible"
        value: tabModel.sheets.showingInitialSync
    }
    Connections {
        target: initialSync.item
        function onContinueInBackground() {
            tabModel.sheets.showingInitialSync = false;
        }
    }
    LazyLoader {
        anchors.fill: parent
        wanted: tabModel.sheets.showingCategorySuggestions
        sourceComponent: CategorySuggestionsSheet {
            suggestions: tabModel.sheets.suggestions
            visible: tabModel.sheets.showingCategorySuggestions
            onClosed: tabModel.sheets.showingCategorySuggestions = false
        }
    }
}
