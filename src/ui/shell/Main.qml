import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Reading
import Quillmarsh.Settings
import Quillmarsh.Shell

// The main window: the recovery screen, the lock screen or the main shell, as
// the application state says, with the program's menus. The settings window,
// the message windows and the Quick Look panel live beside it.
ApplicationWindow {
    id: window

    readonly property size minimumSize: {
        switch (rootScreen.screen) {
        case RootScreenModel.Recovery:
            return Qt.size(600, 500);
        case RootScreenModel.Lock:
            return Qt.size(500, 400);
        default:
            return Qt.size(1000, 700);
        }
    }

    // Its accounts and keys take sign-ins: not before start-up can keep them.
    readonly property bool canOpenSettings: rootScreen.screen === RootScreenModel.Shell

    function openSettings() {
        if (!canOpenSettings)
            return;
        if (!settingsWindow.item)
            settingsWindow.setSource("../Settings/SettingsWindow.qml", { transientParent: window });
        settingsWindow.item.open();
    }

    width: 1100
    height: 760
    minimumWidth: minimumSize.width
    minimumHeight: minimumSize.height
    visible: true
    title: screenLoader.item && screenLoader.item.windowTitle !== undefined ? screenLoader.item.windowTitle
                                                                             : "Quillmarsh"
    font: Theme.body

    menuBar: MenuBar {
        EdgedMenu {
            title: qsTr("&File")

            // The search of every tab: the menu names its key wherever it works.
            Action {
                text: qsTr("Search Emails…")
                shortcut: ScreenShortcuts.search
                enabled: screenLoader.item !== null && screenLoader.item.canSearch === true
                onTriggered: screenLoader.item.requestSearch()
            }
            MenuSeparator {}
            Action {
                text: qsTr("Settings…")
                shortcut: "Ctrl+,"
                enabled: window.canOpenSettings
                onTriggered: window.openSettings()
            }
            MenuSeparator {}
            Action {
                text: qsTr("Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        ViewMenu {}
    }

    RootScreenModel {
        id: rootScreen
    }

    // Where "+" needs Shift, the key it shares makes text bigger too.
    TextScaleCommands {
        id: textScale
    }
    Shortcut {
        sequence: "Ctrl+="
        enabled: textScale.canMakeBigger
        onActivated: textScale.makeBigger()
    }

    // Each screen is read from its file when shown, which keeps the types of
    // the others out of the start-up.
    Loader {
        id: screenLoader
        anchors.fill: parent
        source: {
            switch (rootScreen.screen) {
            case RootScreenModel.Recovery:
                return "RecoveryScreen.qml";
            case RootScreenModel.Lock:
                return "LockScreen.qml";
            default:
                return "MainShell.qml";
            }
        }
    }

    // The settings window, made the first time it opens; from then on it
    // answers the requests to open it itself.
    Loader {
        id: settingsWindow
    }
    Connections {
        target: SettingsTabSelection
        enabled: !settingsWindow.item
        function onOpenRequested() {
            window.openSettings();
        }
    }

    // The message windows, read from their files when the first one opens.
    LazyLoader {
        wanted: EmailWindowService.openEmailIds.length > 0
        source: "../Reading/EmailWindows.qml"
    }

    QuickLookPanel {}
}
