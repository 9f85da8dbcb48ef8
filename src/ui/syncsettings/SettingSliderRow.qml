import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A labelled slider: the label with the value at its right, the slider
// (its help on hover) and a caption under it. Whole steps only.
ColumnLayout {
    id: row

    property string label
    property string valueText
    property string caption
    property string help
    property real from
    property real to
    property real stepSize: 1
    property real value

    signal moved(real value)

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            font: Theme.subheadline
        }
        Label {
            text: row.valueText
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
        }
    }
    Slider {
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: Slider.SnapAlways
        value: row.value
        Accessible.name: row.label
        ToolTip.text: row.help
        ToolTip.visible: hovered && row.help !== ""
        ToolTip.delay: 600
        onMoved: row.moved(value)
    }
    Label {
        Layout.fillWidth: true
        text: row.caption
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
