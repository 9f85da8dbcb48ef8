import QtQuick
import QtQuick.Controls
import Quillmarsh.Common
import Quillmarsh.Reading

// A labelled list of addresses that wraps at the width there is, its first
// few only until "+N more" shows the rest.
HeaderRow {
    id: view

    // Each {displayName, address}.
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

        Rectangle {
            required property var modelData

            implicitWidth: chipRow.implicitWidth + 12
            implicitHeight: chipRow.implicitHeight + 4
            radius: 4
            color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.15)

            Row {
                id: chipRow

                anchors.centerIn: parent
                spacing: 2

                SelectableText {
                    text: modelData.displayName
                    font: view.font
                    wrapMode: TextEdit.NoWrap
                }
                SelectableText {
                    text: "<" + modelData.address + ">"
                    font: view.font
                    color: Theme.secondaryText
                    wrapMode: TextEdit.NoWrap
                }
                SelectableText {
                    visible: modelData.showsComma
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
