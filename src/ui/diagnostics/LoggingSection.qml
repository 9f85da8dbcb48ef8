import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Diagnostics

// The logging mode, what it means, and the detailed-logging switch with its
// notice while it is on. Off, the log leaves the user's messages out; on, it
// quotes them.
DiagnosticsGroup {
    id: section

    required property DiagnosticsViewModel model
    readonly property bool detailed: model.detailedLoggingEnabled
    readonly property color modeColor: Theme.readableOn(detailed ? Theme.orange : Theme.green, Theme.windowBackground)

    title: qsTr("Privacy & Logging")
    symbolName: "lock.shield"

    RowLayout {
        objectName: "loggingMode"
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: modeTitle.text + " " + modeName.text

        Symbol {
            symbolName: section.detailed ? "lock.open" : "lock"
            pointSize: Theme.subheadline.pixelSize
            tint: section.modeColor
        }
        Label {
            id: modeTitle
            text: qsTr("Current Mode:")
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
        }
        Label {
            id: modeName
            text: section.detailed ? qsTr("Detailed Logging") : qsTr("Private Logging")
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: section.modeColor
        }
    }
    Label {
        Layout.fillWidth: true
        text: section.detailed
              ? qsTr("The log also records what the language model is sent, the text of your messages with it, and its replies.")
              : qsTr("The log leaves out the text of your messages and what the language model is sent.")
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    ScaledSwitch {
        Layout.fillWidth: true
        text: qsTr("Log more detail to help find a problem")
        Accessible.name: text
        checked: section.model.detailedLoggingEnabled
        onToggled: section.model.detailedLoggingEnabled = checked
    }
    Rectangle {
        objectName: "detailedLoggingNotice"
        Layout.fillWidth: true
        visible: section.detailed
        implicitHeight: notice.implicitHeight + 16
        radius: 6
        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)

        RowLayout {
            id: notice
            anchors {
                fill: parent
                margins: 8
            }
            spacing: 8

            Symbol {
                Layout.alignment: Qt.AlignTop
                symbolName: "exclamationmark.triangle.fill"
                pointSize: Theme.caption.pixelSize
                tint: Theme.orange
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Label {
                    text: qsTr("Your messages are written to the log")
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("While this is on, the program's log records each step in more detail, such as the requests it sends to your mail accounts and to the language model, to help find a problem. Exported logs leave the text of your messages out. Turn it off when you no longer need it.")
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
