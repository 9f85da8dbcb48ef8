import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A centred symbol, title and explanation for a view with nothing to show.
Item {
    id: empty

    property string symbolName
    property string title
    property string message
    // The title's style: title 2 in the primary colour unless a screen's own
    // empty state reads otherwise.
    property font titleFont: Theme.title2
    property color titleColor: Theme.primaryText

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, empty.width - 48)
        spacing: 12

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: empty.symbolName
            pointSize: 48 * Theme.textScale
            opacity: 0.6
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            textFormat: Text.PlainText
            font: empty.titleFont
            color: empty.titleColor
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            visible: empty.message !== ""
            horizontalAlignment: Text.AlignHCenter
            text: empty.message
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
}
