import QtQuick
import QtQuick.Controls
import Quillmarsh.Common

// The application lock and encryption.
Item {
    Label {
        anchors.centerIn: parent
        text: qsTr("Security")
        font: Theme.title3
    }
}
