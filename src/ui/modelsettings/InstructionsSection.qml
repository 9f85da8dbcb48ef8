import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.ModelSettings

// The user's own categorisation rules: the list, and a field to add one.
ColumnLayout {
    id: section

    required property InstructionSettings instructions

    spacing: 8

    Label {
        text: qsTr("Custom Categorization Instructions")
        font: Theme.headline
        Accessible.role: Accessible.Heading
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Add custom rules to help categorize emails (one per line)")
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    Label {
        visible: section.instructions.count === 0
        text: qsTr("No custom instructions yet")
        font.pixelSize: Theme.caption.pixelSize
        font.italic: true
        color: Theme.secondaryText
    }
    Repeater {
        model: section.instructions
        delegate: InstructionRow {
            Layout.fillWidth: true
            instructions: section.instructions
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextField {
            Layout.fillWidth: true
            placeholderText: qsTr("e.g., if email is from @news.example.com, mark as Newsletter")
            text: section.instructions.newInstruction
            font: Theme.body
            Accessible.name: qsTr("New instruction")
            ToolTip.text: qsTr("Enter a custom categorization rule")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onTextEdited: section.instructions.newInstruction = text
        }
        Button {
            enabled: section.instructions.canAdd
            text: qsTr("Add")
            font: Theme.body
            Accessible.name: text
            ToolTip.text: qsTr("Add this custom instruction")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: section.instructions.add()
        }
    }
}
