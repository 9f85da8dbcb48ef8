import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The one settings window: a tab per settings page, 600 by 500.
ApplicationWindow {
    id: settings

    objectName: "settingsWindow"

    function open() {
        show();
        raise();
        requestActivate();
    }

    title: qsTr("Settings")
    width: 600
    height: 500 + tabs.implicitHeight
    minimumWidth: 600
    minimumHeight: 500 + tabs.implicitHeight
    visible: false
    font: Theme.body

    TextScaleShortcuts {}

    header: TabBar {
        id: tabs
        TabButton {
            text: qsTr("Accounts")
            icon.name: Icons.name("person.2")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            text: qsTr("Security")
            icon.name: Icons.name("shield")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        AccountsPage {}
        SecurityPage {}
    }
}
