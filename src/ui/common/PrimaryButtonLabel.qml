import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The title of a primary button, or a small busy indicator while it loads.
Item {
    id: label

    property string text
    property bool loading: false
    property font font

    implicitWidth: Math.max(title.implicitWidth, busy.implicitWidth)
    implicitHeight: Math.max(title.implicitHeight, busy.implicitHeight)

    Text {
        id: title
        anchors.centerIn: parent
        visible: !label.loading
        text: label.text
        textFormat: Text.PlainText
        font: label.font
        // Fusion draws a highlighted button light, with its ordinary text colour.
        color: label.palette.buttonText
    }
    Spinner {
        size: title.implicitHeight + 4
        id: busy
        anchors.centerIn: parent
        visible: label.loading
        running: label.loading
    }
}
