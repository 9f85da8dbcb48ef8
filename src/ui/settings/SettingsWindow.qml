import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Backups
import Quillmarsh.Common
import Quillmarsh.DataManagement
import Quillmarsh.Diagnostics
import Quillmarsh.Editors
import Quillmarsh.ModelSettings
import Quillmarsh.Settings
import Quillmarsh.SyncSettings

// The one settings window: a tab per settings page over 600 by 500, opening
// on the tab shown last.
ApplicationWindow {
    id: settings

    objectName: "settingsWindow"

    // The tabs in order, by their stored names.
    readonly property var tabNames: ["accounts", "categories", "llm", "backgroundSync", "data", "backups", "security",
        "diagnostics"]

    function open() {
        show();
        raise();
        requestActivate();
    }

    // A stored tab that is not here shows the first one; the stored text
    // stays until a tab is picked.
    function storedTabIndex() {
        return Math.max(0, tabNames.indexOf(SettingsTabSelection.selectedTab));
    }

    title: qsTr("Settings")
    // Larger text gets a larger window to begin with.
    width: Math.round(600 * Math.max(1, Theme.textScale))
    height: Math.round(500 * Math.max(1, Theme.textScale)) + tabs.implicitHeight
    minimumWidth: 600
    minimumHeight: 500 + tabs.implicitHeight
    visible: false
    font: Theme.body

    TextScaleShortcuts {}
    Connections {
        target: SettingsTabSelection
        function onSelectedTabChanged() {
            tabs.currentIndex = settings.storedTabIndex();
        }
        function onOpenRequested() {
            settings.open();
        }
    }

    header: TabBar {
        id: tabs

        // Filling the bar moves the index before the stored tab is shown.
        property bool restored: false

        Component.onCompleted: {
            currentIndex = settings.storedTabIndex();
            restored = true;
        }
        onCurrentIndexChanged: {
            if (restored && currentIndex !== settings.storedTabIndex())
                SettingsTabSelection.selectedTab = settings.tabNames[currentIndex];
        }

        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Accounts")
            icon.name: Icons.name("person.2")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Categories")
            icon.name: Icons.name("tag")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("LLM")
            icon.name: Icons.name("brain")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Background Sync")
            icon.name: Icons.name("arrow.triangle.2.circlepath.circle")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Data")
            icon.name: Icons.name("externaldrive")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Backups")
            icon.name: Icons.name("clock.arrow.circlepath")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Security")
            icon.name: Icons.name("shield")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
        TabButton {
            // Every title whole; a bar too narrow for them all scrolls.
            width: Math.max(implicitWidth, 100 * Theme.textScale)
            text: qsTr("Diagnostics")
            icon.name: Icons.name("stethoscope")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            Accessible.name: text
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        AccountsPage {}
        CategoriesPage {}
        LLMSettingsPage {}
        BackgroundSyncPage {}
        DataManagementPage {}
        BackupsPage {}
        SecurityPage {}
        DiagnosticsPage {}
    }
}
