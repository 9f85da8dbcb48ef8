import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// The one settings window: the list of its pages down the side, as desktop
// settings windows have, beside the page shown over 600 by 500, opening on
// the page shown last. Every title stays whole and in reach at any text size.
ApplicationWindow {
    id: settings

    objectName: "settingsWindow"

    // The tabs in order, by their stored names.
    readonly property var tabNames: ["accounts", "categories", "llm", "backgroundSync", "data", "backups", "security",
        "diagnostics"]
    readonly property var tabTitles: [qsTr("Accounts"), qsTr("Categories"), qsTr("LLM"), qsTr("Background Sync"),
        qsTr("Data"), qsTr("Backups"), qsTr("Security"), qsTr("Diagnostics")]
    readonly property var tabSymbols: ["person.2", "tag", "brain", "arrow.triangle.2.circlepath.circle",
        "externaldrive", "clock.arrow.circlepath", "shield", "stethoscope"]

    function open() {
        show();
        raise();
        requestActivate();
    }

    onVisibleChanged: {
        if (visible)
            pages.load();
    }

    // A stored tab that is not here shows the first one; the stored text
    // stays until a tab is picked.
    function storedTabIndex() {
        return Math.max(0, tabNames.indexOf(SettingsTabSelection.selectedTab));
    }

    title: qsTr("Settings")
    // Larger text gets a larger page to begin with.
    width: tabs.width + 1 + Math.round(600 * Math.max(1, Theme.textScale))
    height: Math.max(Math.round(500 * Math.max(1, Theme.textScale)), tabs.implicitHeight)
    minimumWidth: tabs.width + 1 + 600
    minimumHeight: Math.max(500, tabs.implicitHeight)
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

    Rectangle {
        id: sidebar

        anchors {
            left: parent.left
            top: parent.top
            bottom: parent.bottom
        }
        width: tabs.width
        color: Theme.controlBackground

        ColumnLayout {
            id: tabs

            // Filling the list moves the index before the stored tab is shown.
            property bool restored: false
            property int currentIndex: 0

            objectName: "settingsTabs"
            width: implicitWidth
            spacing: 2
            Component.onCompleted: {
                currentIndex = settings.storedTabIndex();
                restored = true;
            }
            onCurrentIndexChanged: {
                if (restored && currentIndex !== settings.storedTabIndex())
                    SettingsTabSelection.selectedTab = settings.tabNames[currentIndex];
            }

            Item {
                implicitHeight: Math.round(8 * Theme.spacingScale)
            }
            // The arrows move the choice, and the focus with it.
            function step(delta) {
                currentIndex = Math.max(0, Math.min(settings.tabNames.length - 1, currentIndex + delta));
                tabButtons.itemAt(currentIndex).forceActiveFocus();
            }

            Repeater {
                id: tabButtons

                model: settings.tabTitles

                // A page tab to assistive technology, drawn as a row of the list.
                TabButton {
                    id: tab

                    required property string modelData
                    required property int index

                    Layout.fillWidth: true
                    Layout.leftMargin: Math.round(8 * Theme.spacingScale)
                    Layout.rightMargin: Math.round(8 * Theme.spacingScale)
                    text: modelData
                    font: Theme.body
                    checkable: false
                    checked: tabs.currentIndex === index
                    leftPadding: Math.round(10 * Theme.spacingScale)
                    rightPadding: Math.round(16 * Theme.spacingScale)
                    topPadding: Math.round(6 * Theme.spacingScale)
                    bottomPadding: Math.round(6 * Theme.spacingScale)
                    icon.source: Icons.source(settings.tabSymbols[index])
                    icon.width: Theme.body.pixelSize
                    icon.height: Theme.body.pixelSize
                    icon.color: checked ? palette.highlightedText : Theme.primaryText
                    Accessible.name: text
                    onClicked: tabs.currentIndex = index
                    Keys.onUpPressed: tabs.step(-1)
                    Keys.onDownPressed: tabs.step(1)

                    contentItem: IconLabel {
                        spacing: Math.round(8 * Theme.spacingScale)
                        alignment: Qt.AlignLeft | Qt.AlignVCenter
                        icon: tab.icon
                        text: tab.text
                        font: tab.font
                        color: tab.checked ? tab.palette.highlightedText : Theme.primaryText
                    }
                    background: Rectangle {
                        radius: 4
                        color: tab.checked ? tab.palette.highlight : tab.hovered ? Theme.hoverFill : "transparent"
                    }
                }
            }
            Item {
                implicitHeight: Math.round(8 * Theme.spacingScale)
            }
        }
    }
    Rectangle {
        id: divider

        anchors {
            left: sidebar.right
            top: parent.top
            bottom: parent.bottom
        }
        width: 1
        color: Theme.separator
    }

    // The pages, read from their own file the first time the window shows,
    // on the tab chosen.
    Loader {
        id: pages

        function load() {
            if (status === Loader.Null)
                setSource("SettingsPages.qml", { currentIndex: tabs.currentIndex });
        }

        anchors {
            left: divider.right
            right: parent.right
            top: parent.top
            bottom: parent.bottom
        }
    }
    Binding {
        target: pages.item
        property: "currentIndex"
        value: tabs.currentIndex
    }
}
