import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The question-mark button of a tab that lists its keyboard shortcuts in a
// popover. It only shows text; the tab handles the keys. Button and list
// follow the text size like the tab around them.
ToolButton {
    id: button

    property alias table: shortcuts.table
    readonly property bool showingHelp: help.item !== null && help.item.opened

    display: AbstractButton.IconOnly
    icon.source: Icons.source("questionmark.circle")
    icon.width: 16 * Theme.textScale
    icon.height: 16 * Theme.textScale
    icon.color: Theme.secondaryText
    text: qsTr("Show keyboard shortcuts")
    Accessible.name: text
    ToolTip.text: text
    ToolTip.visible: hovered && !showingHelp
    ToolTip.delay: 600
    onClicked: {
        help.wanted = true;
        help.item.opened ? help.item.close() : help.item.open();
    }

    KeyboardShortcutsHelp {
        id: shortcuts
    }

    TextMetrics {
        id: widestKey
        font.pixelSize: Theme.footnote.pixelSize
        font.weight: Font.Medium
        text: "Shift+\u2191/\u2193"
    }

    // The list is made the first time it opens, and kept from then on.
    LazyLoader {
        id: help

        sourceComponent: Popup {
            parent: button
            y: button.height
            padding: 16
            // Kept inside the window: the button may stand at its right edge.
            margins: 8
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

            contentItem: ColumnLayout {
                spacing: 4

                Label {
                    Layout.bottomMargin: 12
                    text: qsTr("Keyboard Shortcuts")
                    font: Theme.headline
                }
                Repeater {
                    model: shortcuts

                    delegate: ColumnLayout {
                        required property string section
                        required property string keyText
                        required property string description
                        required property bool startsSection
                        required property bool isFirst

                        Layout.fillWidth: true
                        Layout.minimumWidth: 300 * Theme.textScale - 32
                        spacing: 4

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            visible: startsSection && !isFirst
                            implicitHeight: 1
                            color: Theme.separator
                        }
                        Label {
                            Layout.bottomMargin: 4
                            visible: startsSection
                            text: section
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.Medium
                            color: Theme.secondaryText
                        }
                        RowLayout {
                            spacing: 12
                            Label {
                                Layout.preferredWidth: Math.max(60 * Theme.textScale, widestKey.advanceWidth + 4)
                                text: keyText
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote.pixelSize
                                font.weight: Font.Medium
                            }
                            Label {
                                Layout.fillWidth: true
                                text: description
                                textFormat: Text.PlainText
                                font: Theme.footnote
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
        }
    }
}
