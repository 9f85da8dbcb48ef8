import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 1100
    height: 720
    visible: true
    title: "Quillmarsh"

    Label {
        anchors.centerIn: parent
        text: "Quillmarsh"
        font.pixelSize: 24
    }
}
