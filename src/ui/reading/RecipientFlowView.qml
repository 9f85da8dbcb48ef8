import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Reading

// A labelled list of addresses that wraps at the width there is, its first
// few only until "+N more" shows the rest.
HeaderRow {
    id: view

    // Each {displayName, addressText, whole}, on one line.
    property var recipients: []
    property int collapseThreshold: 5

    spacing: 6
    captionTopPadding: 2

    RecipientFlowModel {
        id: flow

        recipients: view.recipients
        collapseThreshold: view.collapseThreshold
    }

    Repeater {
        model: flow.chips

        // A chip wider than the header is given the header's width: its name
        // keeps at least half of it and the address the rest, each cut short
        // with the whole recipient in its tooltip.
        Rectangle {
            id: chip

            required property var modelData

            readonly property real commaWidth: comma.visible ? Math.ceil(comma.implicitWidth) + 2 : 0
            readonly property real addressWidth: address.visible ? Math.ceil(address.implicitWidth) + 2 : 0
            readonly property real room: width - 12 - commaWidth
            readonly property real nameWidth: Math.min(Math.ceil(name.implicitWidth),
                                                       Math.max(room / 2, room - addressWidth))

            implicitWidth: Math.ceil(name.implicitWidth) + addressWidth + commaWidth + 12
            implicitHeight: chipRow.implicitHeight + 4
            radius: 4
            color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.15)

            Row {
                id: chipRow

                x: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                FittedText {
                    id: name

                    width: chip.nameWidth
                    text: chip.modelData.displayName
                    toolTipText: chip.modelData.whole
                    font: view.font
                }
                FittedText {
                    id: address

                    width: Math.max(0, Math.min(Math.ceil(implicitWidth), chip.room - chip.nameWidth - 2))
                    visible: text !== ""
                    text: chip.modelData.addressText
                    toolTipText: chip.modelData.whole
                    font: view.font
                    color: Theme.secondaryText
                    elide: Text.ElideMiddle
                }
                SelectableText {
                    id: comma

                    visible: chip.modelData.showsComma
                    text: ","
                    font: view.font
                    color: Theme.secondaryText
                    wrapMode: TextEdit.NoWrap
                }
            }
        }
    }
    PlainButton {
        visible: flow.moreText !== ""
        flat: true
        text: flow.moreText
        font: view.font
        topPadding: 2
        bottomPadding: 2
        leftPadding: 6
        rightPadding: 6
        palette.buttonText: Theme.accent
        background: Rectangle {
            radius: 4
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
        }
        Accessible.name: text
        onClicked: flow.expand()
    }
}
