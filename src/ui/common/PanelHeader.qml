import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The compact top bar of a sheet: an optional symbol, the title with an
// optional one-line subtitle, an optional primary button and Close.
Rectangle {
    id: header

    property string title
    property string subtitle
    property string icon
    property color iconColor: Theme.accent
    property PanelHeaderAction primaryAction: null

    signal close()

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 24 + divider.height
    color: Theme.controlBackground

    RowLayout {
        id: row
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: 16
            rightMargin: 16
            topMargin: 12
        }
        spacing: 12

        Symbol {
            visible: header.icon !== ""
            symbolName: header.icon
            pointSize: Theme.title2.pixelSize
            tint: header.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: header.title
                textFormat: Text.PlainText
                font: Theme.headline
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: header.subtitle !== ""
                text: header.subtitle
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Button {
            id: primary
            visible: header.primaryAction !== null
            enabled: header.primaryAction !== null && !header.primaryAction.isDisabled
                     && !header.primaryAction.isLoading
            highlighted: true
            // As far inside its border on either side as the other buttons'
            // titles (InsetButton): the style's padding is narrow.
            horizontalPadding: Math.round(Theme.body.pixelSize)
            text: header.primaryAction ? header.primaryAction.label : ""
            Accessible.name: text
            contentItem: PrimaryButtonLabel {
                text: primary.text
                loading: header.primaryAction !== null && header.primaryAction.isLoading
                font: primary.font
            }
            onClicked: header.primaryAction.triggered()

            Shortcut {
                sequences: header.primaryAction && header.primaryAction.keyboardShortcut !== ""
                           ? [header.primaryAction.keyboardShortcut] : ["Return", "Enter"]
                enabled: primary.visible && primary.enabled
                onActivated: header.primaryAction.triggered()
            }
        }
        CloseButton {
            onClicked: header.close()
        }
    }
    Rectangle {
        id: divider
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 1
        color: Theme.separator
    }
}
