import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The large centred header of a sheet that introduces a task: Close at the
// top right, a prominent symbol (on a filled circle when a background colour
// is given), the title and a wrapping subtitle.
Item {
    id: header

    property string title
    property string subtitle
    property string icon
    property color iconColor: Theme.accent
    property color iconBackgroundColor: "transparent"
    property real iconSize: 50

    signal close()

    // A sheet short of room leaves the symbol out.
    property bool showsIcon: true
    readonly property bool hasIconBackground: iconBackgroundColor.a > 0
    // What it takes with its symbol, whether shown or not.
    readonly property real heightWithIcon: 12 + closeButton.implicitHeight + iconHolder.implicitHeight + column.spacing
                                           + titleLabel.implicitHeight
                                           + (subtitle !== "" ? column.spacing + subtitleLabel.implicitHeight : 0) + 20

    implicitWidth: Math.max(column.implicitWidth, closeButton.implicitWidth + 32)
    implicitHeight: 12 + closeButton.implicitHeight + column.implicitHeight + 20

    CloseButton {
        id: closeButton
        anchors {
            right: parent.right
            top: parent.top
            rightMargin: 16
            topMargin: 12
        }
        onClicked: header.close()
    }
    ColumnLayout {
        id: column
        anchors {
            left: parent.left
            right: parent.right
            top: closeButton.bottom
            leftMargin: 16
            rightMargin: 16
        }
        spacing: 12

        Rectangle {
            id: iconHolder

            Layout.alignment: Qt.AlignHCenter
            visible: header.showsIcon
            // The circle keeps its size whatever the text scale; the symbol on it grows.
            implicitWidth: header.hasIconBackground ? header.iconSize + 30 : heroSymbol.implicitWidth
            implicitHeight: implicitWidth
            radius: width / 2
            color: header.iconBackgroundColor

            Symbol {
                id: heroSymbol
                anchors.centerIn: parent
                symbolName: header.icon
                tint: header.iconColor
                pointSize: (header.hasIconBackground ? header.iconSize * 0.7 : header.iconSize) * Theme.textScale
            }
        }
        Label {
            id: titleLabel

            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: header.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.title.pixelSize
            font.weight: Font.Bold
            wrapMode: Text.WordWrap
        }
        Label {
            id: subtitleLabel

            Layout.fillWidth: true
            visible: header.subtitle !== ""
            horizontalAlignment: Text.AlignHCenter
            text: header.subtitle
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
}
