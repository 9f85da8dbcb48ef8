import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.History

// One bulk operation: its action, what is left of it, its accounts, how long
// ago it started, its status, and Resume where it did not finish.
Item {
    id: row

    required property string operationId
    required property string symbolName
    required property string description
    required property string accountNames
    required property string timeText
    required property string status
    required property string percentText
    required property string failedText
    required property bool canResume

    signal resumeRequested(string operationId)

    implicitHeight: content.implicitHeight + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: description + (accountNames !== "" ? ", " + accountNames : "") + ", " + timeText

    RowLayout {
        id: content
        anchors {
            left: parent.left
            right: parent.right
            verticalCenter: parent.verticalCenter
            leftMargin: 20
            rightMargin: 20
        }
        spacing: 12

        Item {
            implicitWidth: Math.max(24, Theme.body.pixelSize)
            implicitHeight: Theme.body.pixelSize
            Symbol {
                anchors.centerIn: parent
                symbolName: row.symbolName
                pointSize: Theme.body.pixelSize
                tint: Theme.secondaryText
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: row.description
                textFormat: Text.PlainText
                font: Theme.body
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.accountNames !== ""
                text: row.accountNames
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: row.timeText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        StatusBadge {
            status: row.status
            percentText: row.percentText
            failedText: row.failedText
        }
        ToolButton {
            visible: row.canResume
            display: AbstractButton.IconOnly
            icon.source: Icons.source("arrow.clockwise")
            icon.color: Theme.blue
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            text: qsTr("Resume")
            Accessible.name: text
            onClicked: row.resumeRequested(row.operationId)
        }
    }
}
