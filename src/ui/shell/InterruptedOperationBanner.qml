import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// The bulk operations a run left unfinished, one at a time, with Resume and
// Dismiss.
Item {
    id: banner

    required property MainWindowModel model

    implicitHeight: box.implicitHeight + 8
    implicitWidth: box.implicitWidth + 32

    Rectangle {
        id: box
        anchors {
            fill: parent
            leftMargin: 16
            rightMargin: 16
            topMargin: 4
            bottomMargin: 4
        }
        implicitHeight: row.implicitHeight + 20
        implicitWidth: row.implicitWidth + 40
        radius: 8
        color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.08)

        RowLayout {
            id: row
            anchors {
                fill: parent
                leftMargin: 20
                rightMargin: 20
                topMargin: 10
                bottomMargin: 10
            }
            spacing: 12

            Symbol {
                symbolName: "arrow.clockwise.circle.fill"
                pointSize: Theme.title3.pixelSize
                tint: Theme.blue
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                RowLayout {
                    spacing: 4
                    Label {
                        text: qsTr("Incomplete operation")
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        visible: banner.model.bannerPositionText !== ""
                        text: banner.model.bannerPositionText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: banner.model.bannerDescription
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    visible: banner.model.bannerRetryText !== ""
                    text: banner.model.bannerRetryText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.readableOn(Theme.orange, box.color)
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                visible: banner.model.pendingCount >= 2
                display: AbstractButton.IconOnly
                icon.source: Icons.source("chevron.left")
                icon.color: Theme.secondaryText
                text: qsTr("Previous operation")
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: banner.model.previousOperation()
            }
            ToolButton {
                visible: banner.model.pendingCount >= 2
                display: AbstractButton.IconOnly
                icon.source: Icons.source("chevron.right")
                icon.color: Theme.secondaryText
                text: qsTr("Next operation")
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: banner.model.nextOperation()
            }
            ToolButton {
                visible: banner.model.canResume
                text: qsTr("Resume")
                font: Theme.caption
                palette.buttonText: Theme.readableOn(Theme.blue, box.color)
                Accessible.name: text
                onClicked: banner.model.resumeOperation()
            }
            ToolButton {
                text: qsTr("Dismiss")
                font: Theme.caption
                palette.buttonText: Theme.secondaryText
                Accessible.name: text
                onClicked: banner.model.dismissOperation()
            }
        }
    }
}
