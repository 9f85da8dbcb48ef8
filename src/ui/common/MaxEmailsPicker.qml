import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// "Max Emails per Sync": the per-account cap of a sync run, one of six
// choices. A value that is none of them shows as it is and selects none.
RowLayout {
    id: row

    property int value
    property string help

    signal chosen(int value)

    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Label {
            Layout.fillWidth: true
            text: qsTr("Max Emails per Sync")
            font: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("More emails = better learning but slower")
            font: Theme.caption2
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
    PlainComboBox {
        id: picker

        readonly property var choices: [100, 250, 500, 1000, 2500, 5000]

        Layout.preferredWidth: Math.round(100 * Math.max(1, Theme.textScale))
        model: choices
        currentIndex: choices.indexOf(row.value)
        displayText: currentIndex < 0 ? String(row.value) : currentText
        font: Theme.body
        Accessible.name: qsTr("Max Emails per Sync")
        ToolTip.text: row.help
        ToolTip.visible: hovered && row.help !== ""
        ToolTip.delay: 600
        onActivated: index => row.chosen(choices[index])
    }
}
