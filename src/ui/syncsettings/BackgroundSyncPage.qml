import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// The background-sync tab: sync on or off, its three intervals, the machine
// limits under which it waits, the local model's coordination (with the
// local model only) and the mark-as-read switch. Nothing but the switch takes
// effect before Save Settings.
Item {
    id: page

    readonly property BackgroundSyncSettingsModel model: syncSettings
    // Each time the tab comes on screen, also when the window opens on it.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    onOnScreenChanged: {
        if (onScreen)
            syncSettings.loadConfig();
    }

    BackgroundSyncSettingsModel {
        id: syncSettings
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        // Nothing scrolls sideways; a horizontal bar would only take clicks at the foot.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            x: 20
            width: scroll.availableWidth - 40
            spacing: 20

            Label {
                Layout.topMargin: 20
                text: qsTr("Background Sync")
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                ScaledSwitch {
                    Layout.fillWidth: true
                    text: qsTr("Enable Background Sync")
                    checked: syncSettings.isEnabled
                    Accessible.name: text
                    ToolTip.text: qsTr("Automatically check for new emails in the background")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: syncSettings.isEnabled = checked
                }
                Caption {
                    text: syncSettings.enabledCaption
                }
            }
            Divider {}
            Section {
                title: qsTr("Sync Intervals")
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Incremental Sync")
                    valueText: syncSettings.incrementalText
                    caption: qsTr("Check for new emails every ") + syncSettings.incrementalText
                    help: qsTr("How often to check for new emails (1-30 minutes)")
                    from: 60
                    to: 1800
                    stepSize: 60
                    value: syncSettings.incrementalIntervalSeconds
                    onMoved: value => syncSettings.incrementalIntervalSeconds = Math.trunc(value)
                }
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Full Reconciliation")
                    valueText: syncSettings.fullReconciliationText
                    caption: qsTr("Check for deleted or moved emails every ") + syncSettings.fullReconciliationText
                    help: qsTr("How often to check for deleted/moved emails (0.5-6 hours)")
                    from: 1800
                    to: 21600
                    stepSize: 1800
                    value: syncSettings.fullReconciliationIntervalSeconds
                    onMoved: value => syncSettings.fullReconciliationIntervalSeconds = Math.trunc(value)
                }
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Deep Sync")
                    valueText: syncSettings.deepSyncText
                    caption: qsTr("Perform full account sync every ") + syncSettings.deepSyncText
                    help: qsTr("How often to perform full account sync (4-72 hours)")
                    from: 14400
                    to: 259200
                    stepSize: 3600
                    value: syncSettings.deepSyncIntervalSeconds
                    onMoved: value => syncSettings.deepSyncIntervalSeconds = Math.trunc(value)
                }
            }
            Divider {}
            Section {
                title: qsTr("Resource Limits")
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Minimum Battery")
                    valueText: syncSettings.batteryText
                    caption: qsTr("Skip background sync if battery below ") + syncSettings.batteryText
                    help: qsTr("Don't sync when battery is below this percentage")
                    from: 10
                    to: 50
                    stepSize: 5
                    value: syncSettings.minBatteryPercent
                    onMoved: value => syncSettings.minBatteryPercent = Math.trunc(value)
                }
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Max CPU Usage")
                    valueText: syncSettings.cpuText
                    caption: qsTr("Skip background sync if CPU above ") + syncSettings.cpuText
                    help: qsTr("Don't sync when CPU usage is above this threshold")
                    from: 50
                    to: 90
                    stepSize: 5
                    value: syncSettings.maxCpuPercent
                    onMoved: value => syncSettings.maxCpuPercent = value
                }
                SettingSliderRow {
                    Layout.fillWidth: true
                    label: qsTr("Max Memory Usage")
                    valueText: syncSettings.memoryText
                    caption: qsTr("Skip background sync if memory above ") + syncSettings.memoryText
                    help: qsTr("Don't sync when memory usage is above this threshold")
                    from: 60
                    to: 90
                    stepSize: 5
                    value: syncSettings.maxMemoryPercent
                    onMoved: value => syncSettings.maxMemoryPercent = value
                }
            }
            Divider {
                visible: syncSettings.showsOllamaSection
            }
            Section {
                visible: syncSettings.showsOllamaSection
                title: qsTr("Ollama Coordination")
                ScaledSwitch {
                    Layout.fillWidth: true
                    text: qsTr("Check Ollama Availability")
                    checked: syncSettings.checkOllamaAvailability
                    Accessible.name: text
                    ToolTip.text: qsTr("Verify Ollama is running before syncing")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: syncSettings.checkOllamaAvailability = checked
                }
                ScaledSwitch {
                    Layout.fillWidth: true
                    enabled: syncSettings.checkOllamaAvailability
                    text: qsTr("Defer if Ollama Active")
                    checked: syncSettings.deferIfOllamaActive
                    Accessible.name: text
                    ToolTip.text: qsTr("Skip sync if Ollama is busy processing requests")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: syncSettings.deferIfOllamaActive = checked
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    enabled: syncSettings.checkOllamaAvailability && syncSettings.deferIfOllamaActive
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Max Concurrent Ollama Requests")
                            font: Theme.subheadline
                        }
                        SpinBox {
                            from: 1
                            to: 5
                            value: syncSettings.maxConcurrentOllamaRequests
                            font: Theme.body
                            Accessible.name: qsTr("Max Concurrent Ollama Requests")
                            onValueModified: syncSettings.maxConcurrentOllamaRequests = value
                        }
                    }
                    Caption {
                        text: qsTr("Defer sync if Ollama has %1+ active requests").arg(
                                  syncSettings.maxConcurrentOllamaRequests)
                    }
                }
            }
            Divider {}
            Section {
                title: qsTr("Email Behavior")
                ScaledSwitch {
                    Layout.fillWidth: true
                    text: qsTr("Mark emails as read when viewing")
                    checked: syncSettings.markEmailAsReadOnView
                    Accessible.name: text
                    ToolTip.text: qsTr("Automatically mark emails as read when you open them in the detail view")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onToggled: syncSettings.markEmailAsReadOnView = checked
                }
                Caption {
                    text: qsTr("When enabled, opening an email to view its contents will automatically mark it as read in your email provider.")
                }
            }
            Divider {}
            Button {
                Layout.alignment: Qt.AlignHCenter
                highlighted: true
                text: qsTr("Save Settings")
                font: Theme.body
                Accessible.name: text
                onClicked: syncSettings.saveConfig()
            }
            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                horizontalAlignment: Text.AlignHCenter
                // Its room is kept, so that nothing below moves when it shows.
                opacity: syncSettings.showingSaveConfirmation ? 1 : 0
                text: qsTr("Settings saved successfully!")
                font: Theme.caption
                color: Theme.readableOn(Theme.green, Theme.windowBackground)
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    component Caption: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    component Section: ColumnLayout {
        property string title
        Layout.fillWidth: true
        spacing: 16
        Label {
            text: parent.title
            textFormat: Text.PlainText
            font: Theme.headline
            Accessible.role: Accessible.Heading
        }
    }
}
