import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The bottom row of a sheet: an optional cancel button, whatever the sheet
// puts in the middle, and the primary button at the right. A button shows only
// when it has something to do: `hasCancel`, or both a primary label and
// `hasPrimary`.
Item {
    id: footer

    property string cancelLabel: qsTr("Cancel")
    property bool hasCancel: true
    property string primaryLabel
    property bool hasPrimary: false
    property bool primaryDisabled: false
    property bool primaryLoading: false
    default property alias middleContent: middle.data

    signal cancel()
    signal primary()

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 24 + 1

    Rectangle {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 1
        color: Theme.separator
    }
    RowLayout {
        id: row
        anchors {
            left: parent.left
            right: parent.right
            verticalCenter: parent.verticalCenter
            verticalCenterOffset: 0.5
            leftMargin: 16
            rightMargin: 16
        }
        spacing: 16

        InsetButton {
            visible: footer.hasCancel
            text: footer.cancelLabel
            onClicked: footer.cancel()
        }
        Item {
            Layout.fillWidth: true
        }
        RowLayout {
            id: middle
            spacing: 8
        }
        Button {
            id: primaryButton
            visible: footer.hasPrimary && footer.primaryLabel !== ""
            // Its title as far inside its border as Cancel's.
            horizontalPadding: Math.round(Theme.body.pixelSize)
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            enabled: !footer.primaryDisabled && !footer.primaryLoading
            highlighted: true
            text: footer.primaryLabel
            Accessible.name: text
            contentItem: PrimaryButtonLabel {
                text: primaryButton.text
                loading: footer.primaryLoading
                font: primaryButton.font
            }
            onClicked: footer.primary()

            Shortcut {
                sequences: ["Return", "Enter"]
                enabled: primaryButton.visible && primaryButton.enabled
                onActivated: footer.primary()
            }
        }
    }
}
