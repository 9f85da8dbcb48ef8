import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Emails

// The categories the model proposed, every one selected at first; the kept
// ones join the user's categories.
Dialog {
    id: sheet

    required property CategorySuggestionsModel suggestions

    anchors.centerIn: Overlay.overlay
    modal: true
    Overlay.modal: ModalDim {}
    closePolicy: Popup.CloseOnEscape
    width: Math.min(700, parent ? parent.width - 32 : 700)
    height: Math.min(600, parent ? parent.height - 32 : 600)
    padding: 0
    font: Theme.body

    header: PanelHeader {
        title: qsTr("Category Suggestions")
        subtitle: sheet.suggestions.subtitle
        icon: "sparkles"
        iconColor: Theme.blue
        onClose: sheet.reject()
    }

    contentItem: ListView {
        id: cards
        clip: true
        spacing: 16
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        model: sheet.suggestions
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }
        delegate: SuggestionCard {
            required property int index
            width: cards.width - cards.leftMargin - cards.rightMargin
            onClicked: sheet.suggestions.toggle(index)
        }
    }

    footer: ToolBar {
        padding: 16
        background: Rectangle {
            color: Theme.controlBackground
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
        }
        RowLayout {
            anchors.fill: parent
            spacing: 16
            Button {
                text: qsTr("Cancel")
                ToolTip.text: qsTr("Dismiss without adding categories")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                Accessible.name: text
                onClicked: sheet.reject()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: qsTr("Select All")
                enabled: !sheet.suggestions.allSelected
                ToolTip.text: qsTr("Select all suggested categories")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                Accessible.name: text
                onClicked: sheet.suggestions.selectAll()
            }
            PlainButton {
                highlighted: true
                text: qsTr("Add Selected (%1)").arg(sheet.suggestions.selectedCount)
                enabled: sheet.suggestions.selectedCount > 0
                ToolTip.text: qsTr("Add selected categories to your category list with their descriptions")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                Accessible.name: text
                onClicked: {
                    sheet.suggestions.addSelected();
                    sheet.accept();
                }
            }
        }
    }
}
