import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.EmailList
import Quillmarsh.Reading

// A window of one message: Previous and Next over the list it was opened
// from, the message's actions, and the message; a placeholder once the
// message is gone.
ApplicationWindow {
    id: window

    required property int windowId
    required property string emailId
    required property string accountId

    objectName: "emailWindow"
    title: windowModel.found ? windowModel.title : qsTr("Email")
    width: 750
    height: 700
    visible: true
    font: Theme.body
    color: Theme.windowBackground

    Component.onCompleted: windowModel.shown()
    onClosing: windowModel.closed()

    EmailWindowModel {
        id: windowModel

        windowService: EmailWindowService
        windowId: window.windowId
        emailId: window.emailId
        accountId: window.accountId
        onCloseRequested: window.close()
        onLabelEditorRequested: (emailId, accountId) => labelEditor.openFor(emailId, accountId)
        onAlertChanged: {
            if (alert !== EmailWindowModel.None)
                alertDialog.open();
        }
    }

    Connections {
        target: EmailWindowService
        function onRaiseRequested(windowId) {
            if (windowId !== window.windowId)
                return;
            window.raise();
            window.requestActivate();
        }
    }

    TextScaleShortcuts {}

    header: ToolBar {
        visible: windowModel.found
        font: Theme.body

        ToolbarRow {
            id: toolbarRow

            readonly property var entries: EmailActionBar.entries(
                EmailActionBar.ToolbarItems, ["toggleRead", "archive", "editLabels", "moveToCategory", "createTask"],
                ["toggleRead", "archive", "editLabels", "moveToCategory", "createTask"], windowModel.isRead,
                windowModel.hasTask)

            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 2

            ToolbarButton {
                symbolName: "chevron.left"
                help: qsTr("Previous email")
                enabled: windowModel.canGoPrevious
                onClicked: windowModel.navigatePrevious()
            }
            ToolbarButton {
                symbolName: "chevron.right"
                help: qsTr("Next email")
                enabled: windowModel.canGoNext
                onClicked: windowModel.navigateNext()
            }
            Item {
                Layout.fillWidth: true
            }
            Repeater {
                model: toolbarRow.entries

                ToolbarButton {
                    id: action

                    required property var modelData

                    visible: !modelData.mark
                    text: modelData.title
                    symbolName: modelData.symbol
                    help: modelData.tooltip
                    compact: toolbarRow.compact
                    enabled: modelData.enabled && windowModel.actionsEnabled
                    onClicked: {
                        switch (modelData.action) {
                        case "toggleRead": windowModel.toggleRead(); break;
                        case "archive": windowModel.archive(); break;
                        case "editLabels": windowModel.editLabels(); break;
                        case "moveToCategory": categoryMenu.popup(action, 0, action.height); break;
                        case "createTask": windowModel.createTask(); break;
                        }
                    }
                }
            }
            // What the message already has, such as its task.
            Repeater {
                model: toolbarRow.entries.filter(entry => entry.mark)

                ToolbarMark {
                    required property var modelData

                    objectName: "toolbarMark"
                    text: modelData.title
                    symbolName: modelData.symbol
                }
            }
        }
    }

    EmailDetailContent {
        anchors.fill: parent
        visible: windowModel.found
        emailId: windowModel.emailId
        accountId: windowModel.accountId
    }

    ColumnLayout {
        objectName: "movedPlaceholder"
        anchors.centerIn: parent
        visible: !windowModel.found
        spacing: 16

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "tray.fill"
            pointSize: 48
            tint: Theme.secondaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("This email has been moved or deleted")
            font.family: Theme.title3.family
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.Medium
            color: Theme.secondaryText
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Close Window")
            font: Theme.body
            highlighted: true
            Accessible.name: text
            onClicked: window.close()
        }
    }

    CategoryMenu {
        id: categoryMenu

        entries: windowModel.categoryEntries
        current: windowModel.category
        onChosen: name => windowModel.moveToCategory(name)
    }

    LabelEditor {
        id: labelEditor

        onUpdated: (emailId, accountId, labels, customLabelIds) => windowModel.updateLabels(emailId, accountId, labels,
                                                                                            customLabelIds)
    }

    ListAlert {
        id: alertDialog

        parent: Overlay.overlay
        title: windowModel.alertTitle
        message: windowModel.alertMessage
        buttons: windowModel.alertButtons
        onAnswered: index => windowModel.answerAlert(index)
    }
}
