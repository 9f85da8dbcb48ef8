import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.State

// The application's security switches: phishing detection.
Item {
    id: page

    ColumnLayout {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            margins: 20
        }
        spacing: 8

        Label {
            text: qsTr("Email Security")
            font: Theme.headline
            Accessible.role: Accessible.Heading
        }
        Frame {
            Layout.fillWidth: true

            ColumnLayout {
                anchors {
                    left: parent.left
                    right: parent.right
                }
                spacing: 6

                ScaledSwitch {
                    id: phishingSwitch
                    Layout.fillWidth: true
                    text: qsTr("Phishing Detection")
                    Accessible.name: text
                    checked: Preferences.phishingDetectionEnabled
                    onToggled: Preferences.phishingDetectionEnabled = checked
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Analyzes incoming emails for phishing indicators using header and content heuristics. No data is sent externally.")
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
