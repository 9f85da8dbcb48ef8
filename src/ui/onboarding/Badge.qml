import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// "RECOMMENDED", white on green.
Label {
    text: qsTr("RECOMMENDED")
    textFormat: Text.PlainText
    font.pixelSize: Theme.caption2.pixelSize
    font.weight: Font.Bold
    color: "white"
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    background: Rectangle {
        radius: 3
        // Dark enough for white text to read.
        color: Qt.darker(Theme.green, 1.25)
    }
}
