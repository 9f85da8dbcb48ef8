import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails

// Moves the ticked messages of one category into another and learns each
// move as a correction. While the run lasts everything but its progress is
// disabled; the sheet closes when the model says the run is over, and the
// write-back to the providers goes on without it.
Dialog {
    id: sheet

    required property BulkRecategorizeSheetModel model

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: sheet.model.isProcessing ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: 600
    height: 500
    padding: 0
    font: Theme.body
    // Its panel header names it.
    header: null

    Connections {
        target: sheet.model
        function onFinished() {
            sheet.close();
        }
    }

    contentItem: Item {
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            enabled: !sheet.model.isProcessing

            PanelHeader {
                Layout.fillWidth: true
                title: qsTr("Bulk Recategorize")
                subtitle: sheet.model.subtitle
                icon: "arrow.triangle.branch"
                iconColor: Theme.orange
                onClose: sheet.close()
            }
            BulkRecategorizeTarget {
                Layout.fillWidth: true
                model: sheet.model
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            BulkRecategorizeMessages {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: sheet.model
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 16

                Button {
                    text: qsTr("Cancel")
                    ToolTip.text: qsTr("Cancel bulk recategorization")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    Accessible.name: text
                    onClicked: sheet.close()
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    id: move

                    objectName: "moveButton"
                    highlighted: true
                    // The row is disabled during a run; the spinner shows in it all the same.
                    enabled: sheet.model.canRun
                    text: sheet.model.actionText
                    ToolTip.text: qsTr("Move all selected emails to the chosen category and record as manual corrections for learning")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    Accessible.name: text
                    contentItem: RowLayout {
                        spacing: 6
                        Spinner {
                            size: moveLabel.implicitHeight + 4
                            visible: sheet.model.isProcessing
                            running: visible
                            Accessible.name: qsTr("Moving")
                        }
                        Text {
                            id: moveLabel
                            text: move.text
                            textFormat: Text.PlainText
                            font: move.font
                            color: move.palette.buttonText
                            opacity: move.enabled || sheet.model.isProcessing ? 1 : 0.5
                        }
                    }
                    onClicked: sheet.model.performBulkRecategorization()
                }
            }
        }

        // The run's progress over the dimmed sheet.
        Rectangle {
            anchors.fill: parent
            visible: sheet.model.isProcessing
            color: Qt.rgba(0, 0, 0, 0.3)

            // Nothing below takes a press while the run lasts.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
            }
            Rectangle {
                anchors.centerIn: parent
                width: progress.implicitWidth + 60
                height: progress.implicitHeight + 60
                radius: 12
                color: Theme.windowBackground
                border.color: Theme.separator

                ColumnLayout {
                    id: progress
                    anchors.centerIn: parent
                    spacing: 16

                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        running: sheet.model.isProcessing
                        Accessible.name: qsTr("Recategorizing emails...")
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Recategorizing emails...")
                        font: Theme.headline
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: sheet.model.progressCaption
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
