import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Search

// Asks before every hit moves into the chosen category: how many, which
// category and its description. Return confirms, Escape cancels.
Dialog {
    id: sheet

    required property EmailSearchViewModel search

    objectName: "recategorizeConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400 * Math.max(1, Theme.textScale), parent ? parent.width - 32 : 400)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    visible: search.showingRecategorizeSheet
    closePolicy: Popup.NoAutoClose
    padding: 30
    header: null
    font: Theme.body
    title: search.recategorizeTitle

    onClosed: search.cancelRecategorize()

    contentItem: ColumnLayout {
        spacing: 20

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "tag.fill"
            pointSize: 48 * Theme.textScale
            tint: sheet.search.selectedCategoryColor
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.title
            textFormat: Text.PlainText
            font: Theme.title2
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.search.recategorizeExplanation
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            implicitWidth: chip.implicitWidth + 32
            implicitHeight: chip.implicitHeight + 16
            radius: 8
            color: Qt.rgba(sheet.search.selectedCategoryColor.r, sheet.search.selectedCategoryColor.g,
                           sheet.search.selectedCategoryColor.b, 0.2)

            RowLayout {
                id: chip
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                spacing: 8

                Rectangle {
                    implicitWidth: 12
                    implicitHeight: 12
                    radius: 6
                    color: sheet.search.selectedCategoryColor
                }
                Label {
                    Layout.fillWidth: true
                    text: sheet.search.selectedCategoryName
                    textFormat: Text.PlainText
                    font: Theme.headline
                    elide: Text.ElideRight
                }
            }
        }
        Label {
            Layout.fillWidth: true
            visible: sheet.search.selectedCategoryHasDescription
            horizontalAlignment: Text.AlignHCenter
            text: sheet.search.selectedCategoryDescription
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: sheet.close()
            }
            Button {
                objectName: "confirmRecategorizeButton"
                text: qsTr("Recategorize")
                highlighted: true
                Accessible.name: text
                onClicked: sheet.search.confirmRecategorize()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.search.confirmRecategorize()
    }
}
