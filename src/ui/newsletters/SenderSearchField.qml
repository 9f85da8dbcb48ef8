import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The search box of the sender screens: a magnifying glass, a plain field
// and, while there is text, a button that empties it in one step.
Rectangle {
    id: box

    property string text
    property string placeholderText

    signal edited(string text)

    implicitWidth: Math.round(260 * Theme.textScale)
    implicitHeight: row.implicitHeight + 12
    radius: 6
    color: Theme.windowBackground
    border.width: 1
    border.color: field.activeFocus ? Theme.accent : Theme.separator

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        Symbol {
            symbolName: "magnifyingglass"
            pointSize: Theme.body.pixelSize
            tint: Theme.secondaryText
        }
        TextField {
            id: field

            objectName: "senderSearchField"
            Layout.fillWidth: true
            topPadding: 0
            bottomPadding: 0
            placeholderText: box.placeholderText
            font: Theme.body
            background: null
            text: box.text
            onTextEdited: box.edited(text)
            Accessible.name: placeholderText
        }
        HoverActionButton {
            visible: box.text !== ""
            buttonSize: Math.round(Theme.body.pixelSize * 1.4)
            symbolName: "xmark.circle.fill"
            text: qsTr("Clear search")
            onClicked: box.edited("")
        }
    }
}
