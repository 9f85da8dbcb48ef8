import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The phishing check's warning over a message it rated high: what to beware
// of, then what the check found, each finding in its own words.
Rectangle {
    id: banner

    property var findings: []

    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text
    Accessible.description: advice.text + " " + banner.findings.join(". ")

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Symbol {
            Layout.alignment: Qt.AlignTop
            symbolName: "exclamationmark.triangle.fill"
            pointSize: Theme.title2.pixelSize
            tint: Theme.readableOn(Theme.red, banner.color)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                id: title

                Layout.fillWidth: true
                text: qsTr("This email may be a phishing attempt")
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.readableOn(Theme.red, banner.color)
                wrapMode: Text.WordWrap
            }
            Label {
                id: advice

                Layout.fillWidth: true
                text: qsTr("Don't open its links or reply with passwords, codes or payment details. What the phishing check found:")
                font: Theme.caption
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: banner.findings

                Label {
                    required property string modelData

                    Layout.fillWidth: true
                    text: "• " + modelData
                    textFormat: Text.PlainText
                    font: Theme.caption
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
