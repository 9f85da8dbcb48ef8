import QtQuick
import Quillmarsh.Common
import Quillmarsh.Reading

// The program's one Quick Look panel: a tool window over the main window
// that never takes the keyboard, so the list's keys keep working while it
// shows.
Window {
    id: panel

    objectName: "quickLookPanel"
    flags: Qt.Tool | Qt.WindowDoesNotAcceptFocus
    width: 600
    height: 500
    minimumWidth: 400
    minimumHeight: 300
    title: QuickLookService.title
    color: Theme.windowBackground

    Component.onCompleted: QuickLookService.attachWindow(panel)

    // Made the first time the panel shows, and only then read from its file.
    LazyLoader {
        anchors.fill: parent
        wanted: panel.visible
        source: "EmailQuickLookView.qml"
    }
}
