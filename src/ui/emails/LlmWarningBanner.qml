import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The model configuration's warning above the tab's content, until dismissed.
Item {
    id: banner

    property string text
    signal dismissed()

    implicitHeight: row.implicitHeight + 20 + 8

    Rectangle {
        anchors {
            fill: parent
            leftMargin: 16
            rightMargin: 16
            topMargin: 4
            bottomMargin: 4
        }
        radius: 8
        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.12)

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
                Layout.alignment: Qt.AlignVCenter
                symbolName: "exclamationmark.triangle.fill"
                pointSize: Theme.caption.pixelSize * 1.3
                tint: Theme.orange
            }
            Label {
                Layout.fillWidth: true
                text: banner.text
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.primaryText
                wrapMode: Text.WordWrap
            }
            Button {
                flat: true
                text: qsTr("Dismiss")
                font: Theme.caption
                Accessible.name: text
                onClicked: banner.dismissed()
            }
        }
    }
}
