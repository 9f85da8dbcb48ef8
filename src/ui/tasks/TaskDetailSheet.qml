import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Reading
import Quillmarsh.Tasks

// The editor of one task in a resizable window modal to the main window
// alone, so that the message window it opens takes input: its message, the
// action summary the model can rewrite, stage, priority, due day and
// waiting details, then Complete and Delete, which stay in view below the
// scrolling sections at any size and text scale. The window manager's close,
// the header's Close and Escape go through the unsaved-changes guard; Save &
// Close (Ctrl+S) closes only once everything was saved. Every way out ends
// in `finished`.
ApplicationWindow {
    id: window

    property alias taskId: sheetModel.taskId
    readonly property TaskDetailSheetModel sheet: sheetModel

    // The sheet has closed, by whichever way.
    signal finished()

    title: qsTr("Task Details")
    width: 600
    height: 650
    minimumWidth: 500
    minimumHeight: 500
    modality: Qt.WindowModal
    flags: Qt.Dialog
    font: Theme.body

    // The sections keep the room of the sheet's first size; the actions
    // below them add theirs, as far as the screen allows.
    Component.onCompleted: height = Math.min(height + footer.implicitHeight, Screen.desktopAvailableHeight)

    // The guard decides, and the sheet ends as by its own Close.
    onClosing: close => {
        close.accepted = false;
        sheetModel.requestClose();
    }

    TaskDetailSheetModel {
        id: sheetModel
        onCloseRequested: {
            window.hide();
            window.finished();
        }
        onUnsavedChangesAlertRequested: unsavedAlert.open()
        onSaveFailed: message => {
            errorAlert.message = message;
            errorAlert.open();
        }
        onOpenEmailRequested: (emailId, accountId) => EmailWindowService.open(emailId, accountId)
    }

    PanelHeaderAction {
        id: saveAction
        label: qsTr("Save & Close")
        keyboardShortcut: "Ctrl+S"
        onTriggered: sheetModel.saveAndClose()
    }

    header: PanelHeader {
        title: qsTr("Task Details")
        icon: "checklist"
        iconColor: Theme.blue
        primaryAction: saveAction
        onClose: sheetModel.requestClose()
    }

    // Escape is routed here alone: the guard decides.
    Shortcut {
        sequence: "Escape"
        enabled: !unsavedAlert.opened && !errorAlert.opened
        onActivated: sheetModel.requestClose()
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: sheetModel.hasTask
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 20

            Item {
                implicitHeight: 0
            }
            TaskEmailSection {
                Layout.fillWidth: true
                sheet: sheetModel
            }
            TaskSheetSection {
                Layout.fillWidth: true

                RowLayout {
                    Layout.fillWidth: true

                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Action Summary")
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    Spinner {
                        size: Theme.body.pixelSize + 4
                        visible: sheetModel.isRegeneratingActionSummary
                        running: visible
                    }
                    HoverActionButton {
                        visible: !sheetModel.isRegeneratingActionSummary
                        enabled: sheetModel.canRegenerate
                        symbolName: "sparkles"
                        text: qsTr("Regenerate action summary with AI")
                        onClicked: sheetModel.regenerateActionSummary()
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80 * Theme.textScale + 16
                    enabled: !sheetModel.isRegeneratingActionSummary
                    opacity: enabled ? 1 : 0.6
                    background: Rectangle {
                        radius: 8
                        color: Theme.controlBackground
                        border.width: 1
                        border.color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                                              0.2)
                    }

                    TextArea {
                        padding: 8
                        background: null
                        text: sheetModel.actionSummary
                        font: Theme.subheadline
                        wrapMode: TextEdit.Wrap
                        Accessible.name: qsTr("Action Summary")
                        onTextChanged: if (text !== sheetModel.actionSummary) sheetModel.actionSummary = text
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: sheetModel.regenerationError !== "" ? sheetModel.regenerationError
                                                              : qsTr("Brief description of what action is needed (generated by AI, editable)")
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: sheetModel.regenerationError !== "" ? Theme.readableOn(Theme.red, Theme.windowBackground)
                                                               : Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            TaskSheetSection {
                Layout.fillWidth: true
                heading: qsTr("Stage")

                Segments {
                    names: ["Inbox", "Next", "Waiting", "Someday", "Done"]
                    symbols: ["tray", "arrow.right.circle", "clock", "calendar", "checkmark.circle"]
                    chosen: sheetModel.selectedStage
                    accessibleTitle: qsTr("Stage")
                    onChoose: index => sheetModel.selectedStage = index
                }
            }
            TaskSheetSection {
                Layout.fillWidth: true
                heading: qsTr("Priority")

                Segments {
                    names: ["None", "Low", "Medium", "High", "Urgent"]
                    symbols: ["minus", "arrow.down", "equal", "arrow.up", "exclamationmark.2"]
                    chosen: sheetModel.selectedPriority
                    accessibleTitle: qsTr("Priority")
                    onChoose: index => sheetModel.selectedPriority = index
                }
            }
            TaskSheetSection {
                Layout.fillWidth: true

                RowLayout {
                    Layout.fillWidth: true

                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Due Date")
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    ScaledSwitch {
                        checked: sheetModel.hasDueDate
                        Accessible.name: qsTr("Due Date")
                        onToggled: sheetModel.hasDueDate = checked
                    }
                }
                DateField {
                    visible: sheetModel.hasDueDate
                    date: sheetModel.dueDate
                    Accessible.name: qsTr("Due")
                    onPicked: date => sheetModel.dueDate = date
                }
            }
            TaskSheetSection {
                Layout.fillWidth: true
                visible: sheetModel.selectedStage === 2
                heading: qsTr("Waiting For")

                TextField {
                    Layout.fillWidth: true
                    placeholderText: qsTr("Person or thing")
                    text: sheetModel.waitingFor
                    Accessible.name: qsTr("Waiting For")
                    onTextEdited: sheetModel.waitingFor = text
                }
                Label {
                    Layout.topMargin: 4
                    text: qsTr("Monitor Email (optional)")
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                TextField {
                    Layout.fillWidth: true
                    placeholderText: "name@example.com"
                    text: sheetModel.waitingForEmail
                    Accessible.name: qsTr("Monitor Email (optional)")
                    onTextEdited: sheetModel.waitingForEmail = text
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("When a reply from this address arrives, you'll be notified.")
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
            Item {
                implicitHeight: 4
            }
        }
    }

    footer: ColumnLayout {
        visible: sheetModel.hasTask
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        ColumnLayout {
            objectName: "taskActions"
            Layout.margins: 16
            spacing: 12

            CheckBox {
                visible: sheetModel.showsCompleteAction
                checked: sheetModel.showArchiveOption
                text: qsTr("Archive email when completing")
                font: Theme.caption
                Accessible.name: text
                onToggled: sheetModel.showArchiveOption = checked
            }
            FilledButton {
                visible: sheetModel.showsCompleteAction
                text: qsTr("Complete Task")
                icon.source: Icons.source("checkmark.circle.fill")
                fill: Theme.green
                onClicked: sheetModel.completeTask()
            }
            PlainButton {
                text: qsTr("Delete Task")
                icon.source: Icons.source("trash")
                destructive: true
                Accessible.name: text
                onClicked: sheetModel.deleteTask()
            }
        }
    }

    ListAlert {
        id: unsavedAlert

        title: qsTr("Unsaved Changes")
        message: qsTr("You have unsaved changes. Would you like to save them before closing?")
        buttons: [
            { text: qsTr("Save & Close"), role: "default" },
            { text: qsTr("Discard Changes"), role: "destructive" },
            { text: qsTr("Cancel"), role: "cancel" }
        ]
        onAnswered: index => sheetModel.answerUnsavedChanges(index)
    }

    AlertDialog {
        id: errorAlert
        title: qsTr("Error")
    }

    // One of several, chosen as every other choice of the program shows it.
    component Segments: ChoiceBar {
        id: segments

        property var names: []
        property var symbols: []
        property int chosen: 0
        property string accessibleTitle

        signal choose(int index)

        Layout.fillWidth: true

        Repeater {
            model: segments.names

            ChoiceButton {
                required property string modelData
                required property int index

                Layout.fillWidth: true
                leftPadding: 6
                rightPadding: 6
                checkable: false
                checked: segments.chosen === index
                text: modelData
                symbolName: segments.symbols[index]
                Accessible.name: segments.accessibleTitle + " " + modelData
                onClicked: segments.choose(index)
            }
        }
    }
}
