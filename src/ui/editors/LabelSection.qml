import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// One group of the label editor: its title, then its predefined labels and
// the user's labels of its kind, wrapped into rows.
ColumnLayout {
    id: section

    required property LabelEditorModel editor
    required property string title
    required property var chips

    spacing: 8

    Label {
        text: section.title
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
    }
    FlowLayout {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: section.chips

            LabelChoiceChip {
                required property var modelData

                kind: modelData.kind
                key: modelData.key
                name: modelData.name
                symbolName: modelData.symbol
                chipColor: modelData.color
                selected: section.editor.selectionRevision >= 0 && section.editor.isSelected(kind, key)
                onClicked: section.editor.toggle(kind, key)
            }
        }
    }
}
