import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails

// The emails tab's toolbar items, left to right; an item not shown takes no
// space.
ToolBar {
    id: bar

    required property EmailsTabModel tab
    // Where the fetch options open.
    readonly property Item importButton: importButton

    signal searchRequested()
    signal fetchOptionsRequested()

    ToolbarRow {
        id: row

        anchors.fill: parent
        spacing: 4

        Item {
            Layout.fillWidth: true
        }
        // What shows only at times is made only then.
        Loader {
            active: bar.tab.status.isOffline
            visible: active
            sourceComponent: RowLayout {
                spacing: 4
                ToolTip.text: qsTr("No network connection. Sync and email actions will resume when online.")
                ToolTip.visible: offlineHover.hovered
                HoverHandler {
                    id: offlineHover
                }
                Symbol {
                    symbolName: "wifi.slash"
                    pointSize: Theme.caption.pixelSize * 1.2
                    tint: Theme.readableOn(Theme.orange, Theme.windowBackground)
                }
                Label {
                    text: qsTr("Offline")
                    font: Theme.caption
                    color: Theme.readableOn(Theme.orange, Theme.windowBackground)
                }
            }
        }
        ToolbarButton {
            id: importButton
            visible: bar.tab.status.hasAccounts
            enabled: !bar.tab.status.isSyncHeld
            compact: row.compact
            text: qsTr("Import")
            symbolName: "calendar.badge.clock"
            help: qsTr("Set date range and configure Smart Import for historical emails")
            onClicked: bar.fetchOptionsRequested()
        }
        Loader {
            active: bar.tab.status.showsImport
            visible: active
            sourceComponent: RowLayout {
                spacing: 4
                ToolTip.text: bar.tab.status.importHelp
                ToolTip.visible: importHover.hovered
                HoverHandler {
                    id: importHover
                }
                ProgressRing {
                    fraction: bar.tab.status.importFraction
                }
                Label {
                    text: bar.tab.status.importText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: Theme.secondaryText
                }
            }
        }
        ToolbarButton {
            visible: bar.tab.status.hasAccounts && bar.tab.status.showsCancel
            compact: row.compact
            text: qsTr("Cancel")
            symbolName: "xmark.circle"
            help: qsTr("Stop processing emails")
            onClicked: bar.tab.run.requestCancel()
        }
        ToolbarButton {
            visible: bar.tab.status.hasAccounts && !bar.tab.status.showsCancel
            enabled: !bar.tab.status.isSyncHeld
            compact: row.compact
            text: qsTr("Sync")
            symbolName: "arrow.triangle.2.circlepath"
            help: bar.tab.status.syncButtonTooltip
            onClicked: bar.tab.run.sync()
        }
        ToolbarButton {
            visible: bar.tab.status.hasEmails
            compact: row.compact
            text: qsTr("Search")
            symbolName: "magnifyingglass"
            help: qsTr("Search emails using natural language AI (Ctrl+F)")
            onClicked: bar.searchRequested()
        }
        Loader {
            active: bar.tab.status.hasEmails && bar.tab.sheets.isAnalyzingCategories
            visible: active
            sourceComponent: Spinner {
                size: Theme.body.pixelSize + 8
                running: visible
            }
        }
        // The longest title, of the action least often wanted: the first to go
        // where the row is short.
        ToolbarButton {
            visible: bar.tab.status.hasEmails && !bar.tab.sheets.isAnalyzingCategories
            titleRank: -1
            compact: row.compactRank >= titleRank
            text: qsTr("Suggest Categories")
            symbolName: "sparkles"
            help: qsTr("AI analyzes your emails to suggest personalized categories based on your actual communication patterns")
            onClicked: bar.tab.sheets.suggestCategories()
        }
        ToolbarButton {
            compact: row.compact
            text: qsTr("Add Account")
            symbolName: "plus"
            help: qsTr("Connect an Office 365 or Gmail account")
            onClicked: bar.tab.sheets.addAccount()
        }
        // Its status line is cut short, whole in its tooltip, before the
        // buttons give up their titles: the row counts it at no more than
        // `titledWidth`.
        Loader {
            readonly property real titledWidth: Layout.minimumWidth

            active: bar.tab.status.backgroundIndicator !== EmailsTabStatus.None
            visible: active
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, Math.round(12 * Theme.caption.pixelSize))
            sourceComponent: RowLayout {
                spacing: 4
                ToolTip.text: backgroundLabel.truncated ? [backgroundLabel.text, bar.tab.status.backgroundHelp]
                                                          .filter(line => line !== "").join("\n")
                                                        : bar.tab.status.backgroundHelp
                ToolTip.visible: backgroundHover.hovered && ToolTip.text !== ""
                HoverHandler {
                    id: backgroundHover
                }
                ProgressRing {
                    visible: bar.tab.status.backgroundIndicator === EmailsTabStatus.Progress
                    fraction: bar.tab.status.backgroundFraction
                }
                Spinner {
                    size: Theme.caption.pixelSize + 4
                    visible: bar.tab.status.backgroundIndicator === EmailsTabStatus.Status
                    running: visible
                }
                // The last sync's mark says what the status line says.
                Symbol {
                    visible: bar.tab.status.backgroundIndicator === EmailsTabStatus.LastSync
                    symbolName: bar.tab.status.syncWarning !== "" ? "exclamationmark.triangle.fill"
                                                                   : "checkmark.circle.fill"
                    pointSize: Theme.caption.pixelSize
                    tint: bar.tab.status.syncWarning !== "" ? Theme.readableOn(Theme.orange, Theme.windowBackground)
                                                             : Theme.green
                }
                Label {
                    id: backgroundLabel

                    Layout.fillWidth: true
                    Layout.minimumWidth: bar.tab.status.backgroundIndicator === EmailsTabStatus.LastSync ? 90 : 0
                    elide: Text.ElideRight
                    text: bar.tab.status.backgroundText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }
}
