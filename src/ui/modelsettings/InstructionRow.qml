import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// One of the user's rules: its number and text, edited in place.
RowLayout {
    id: row

    required property int index
    required property string number
    required property string text
    required property bool isEditing
    required property InstructionSettings instructions

    spacing: 8

    Label {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 6
        Layout.preferredWidth: 20 * Theme.textScale
        text: row.number
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }
    Label {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 6
        visible: !row.isEditing
        text: row.text
        textFormat: Text.PlainText
        font: Theme.caption
        wrapMode: Text.WordWrap
        ToolTip.text: qsTr("Click edit to modify this instruction")
        ToolTip.visible: hoverArea.hovered
        ToolTip.delay: 600
        HoverHandler {
            id: hoverArea
        }
    }
    TextField {
        id: editField
        Layout.fillWidth: true
        visible: row.isEditing
        placeholderText: qsTr("Instruction")
        text: row.instructions.editingText
        font: Theme.caption
        Accessible.name: qsTr("Instruction")
        onTextEdited: row.instructions.editingText = text
        onVisibleChanged: {
            if (visible)
                forceActiveFocus();
        }
    }
    RowButton {
        visible: !row.isEditing
        symbolName: "pencil"
        tint: Theme.blue
        text: qsTr("Edit this instruction")
        onClicked: row.instructions.startEdit(row.index)
    }
    RowButton {
        visible: !row.isEditing
        symbolName: "trash"
        tint: Theme.red
        text: qsTr("Remove this instruction")
        onClicked: row.instructions.remove(row.index)
    }
    RowButton {
        visible: row.isEditing
        symbolName: "checkmark.circle.fill"
        tint: Theme.green
        text: qsTr("Save changes")
        onClicked: row.instructions.saveEdit(row.index)
    }
    RowButton {
        visible: row.isEditing
        symbolName: "xmark.circle.fill"
        tint: Theme.orange
        text: qsTr("Cancel editing")
        onClicked: row.instructions.cancelEdit()
    }

    component RowButton: ToolButton {
        property string symbolName
        property color tint
        Layout.alignment: Qt.AlignTop
        display: AbstractButton.IconOnly
        icon.source: Icons.source(symbolName)
        // A symbol that carries its own colours keeps them: a tint floods it.
        icon.color: Icons.isColoured(symbolName) ? "transparent" : tint
        icon.width: Theme.body.pixelSize
        icon.height: Theme.body.pixelSize
        Accessible.name: text
        ToolTip.text: text
        ToolTip.visible: hovered
        ToolTip.delay: 600
    }
}
