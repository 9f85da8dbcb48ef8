import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One of the search window's centred panels: a large symbol, a title, a
// line of explanation and whatever the panel adds below.
Item {
    id: panel

    property string symbolName
    property color symbolTint: Theme.secondaryText
    property string title
    property font titleFont: Theme.title3
    property string message
    default property alias extra: column.data

    implicitWidth: column.implicitWidth + 80
    implicitHeight: column.implicitHeight + 80

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, panel.width - 80)
        spacing: 16

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            visible: panel.symbolName !== ""
            symbolName: panel.symbolName
            pointSize: 48 * Theme.textScale
            tint: panel.symbolTint
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.title
            textFormat: Text.PlainText
            font: panel.titleFont
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 520
            Layout.alignment: Qt.AlignHCenter
            visible: panel.message !== ""
            horizontalAlignment: Text.AlignHCenter
            text: panel.message
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
}
