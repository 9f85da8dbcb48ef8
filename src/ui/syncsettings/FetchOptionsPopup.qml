import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// "Import Settings", opened from the emails tab's Import button: the import
// mode, every account's progress, smart import with its two actions, the
// manual window and the per-sync cap. Everything it changes is in effect at
// once; Done (or Return) only closes it.
Popup {
    id: popup

    readonly property FetchOptionsModel options: fetchOptions
    // The room under the button, in the window.
    property real roomBelow: Infinity

    // Centred under the button it belongs to, its parent.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height : 0
    width: 400 * Math.max(1, Theme.textScale)
    height: Math.min(500 * Math.max(1, Theme.textScale), roomBelow)
    padding: 0
    // Kept inside the window, whatever the button's place.
    margins: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    font: Theme.body

    // Measured from the button's foot, where the popup is placed: `y` is
    // where it was last shown, moved up when it did not fit.
    onAboutToShow: {
        if (parent && Overlay.overlay)
            roomBelow = Overlay.overlay.height - parent.mapToItem(Overlay.overlay, 0, parent.height).y - margins;
    }
    onOpened: fetchOptions.shown()

    FetchOptionsModel {
        id: fetchOptions
        onCloseRequested: popup.close()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: popup.opened
        onActivated: popup.close()
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Theme.windowBackground

            RowLayout {
                id: header
                anchors {
                    fill: parent
                    margins: 12
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Import Settings")
                    font: Theme.headline
                    Accessible.role: Accessible.Heading
                }
                Button {
                    text: qsTr("Done")
                    Accessible.name: text
                    onClicked: popup.close()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: scroll.contentHeight > scroll.availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // Nothing scrolls sideways; a horizontal bar would only take clicks at the foot.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                x: 12
                width: scroll.availableWidth - 24
                spacing: 20

                Item {
                    implicitHeight: 0
                }
                ImportModeSection {
                    Layout.fillWidth: true
                    options: fetchOptions
                }
                Divider {}
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: fetchOptions.showsAllAccounts
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("All Accounts")
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                        }
                        Label {
                            text: fetchOptions.completedText
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: fetchOptions.allAccountsComplete
                                   ? Theme.readableOn(Theme.green, Theme.windowBackground) : Theme.secondaryText
                        }
                    }
                    Rectangle {
                        id: accountsBox

                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight + 24
                        radius: 8
                        color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)

                        ColumnLayout {
                            id: rows
                            anchors {
                                fill: parent
                                margins: 12
                            }
                            spacing: 8
                            Repeater {
                                model: fetchOptions.accounts
                                delegate: AccountProgressRow {
                                    Layout.fillWidth: true
                                    surface: accountsBox.color
                                    Layout.topMargin: 4
                                    Layout.bottomMargin: 4
                                }
                            }
                        }
                    }
                }
                Divider {
                    visible: fetchOptions.showsAllAccounts
                }
                SmartImportSection {
                    Layout.fillWidth: true
                    visible: fetchOptions.importMode === FetchOptionsModel.Smart
                    options: fetchOptions
                }
                Divider {
                    visible: fetchOptions.importMode === FetchOptionsModel.Smart
                }
                ManualRangeSection {
                    Layout.fillWidth: true
                    options: fetchOptions
                }
                Divider {}
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    spacing: 12
                    Label {
                        text: qsTr("Other Options")
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    MaxEmailsPicker {
                        Layout.fillWidth: true
                        value: fetchOptions.maxEmailsToFetch
                        help: qsTr("Maximum emails to process in a single sync operation")
                        onChosen: count => fetchOptions.maxEmailsToFetch = count
                    }
                }
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
}
