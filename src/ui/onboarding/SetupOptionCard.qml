import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A large set-up option: what it is, what it brings, what it needs, and
// one button that takes it.
Rectangle {
    id: card

    property string title
    property string description
    property string icon
    property var benefits: []
    property var requirements: []
    property string actionText
    property bool isRecommended: false

    signal action()

    implicitHeight: content.implicitHeight + 40
    radius: 12
    color: Theme.controlBackground
    border.width: 2
    border.color: isRecommended ? Theme.green : "transparent"

    ColumnLayout {
        id: content
        anchors {
            fill: parent
            margins: 20
        }
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Symbol {
                Layout.alignment: Qt.AlignTop
                symbolName: card.icon
                pointSize: Theme.title.pixelSize
                tint: Theme.blue
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        text: card.title
                        textFormat: Text.PlainText
                        font: Theme.headline
                    }
                    Badge {
                        visible: card.isRecommended
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: card.description
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: card.benefits
                delegate: Line {
                    symbolName: "checkmark.circle.fill"
                    tint: Theme.green
                    textColor: Theme.primaryText
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: card.requirements
                delegate: Line {
                    symbolName: "info.circle"
                    tint: Theme.blue
                    textColor: Theme.secondaryText
                }
            }
        }
        PlainButton {
            Layout.fillWidth: true
            highlighted: true
            text: card.actionText
            font: Theme.body
            Accessible.name: text
            onClicked: card.action()
        }
    }

    component Line: RowLayout {
        required property string modelData
        property string symbolName
        property color tint
        property color textColor
        Layout.fillWidth: true
        spacing: 8
        Symbol {
            symbolName: parent.symbolName
            pointSize: Theme.caption.pixelSize
            tint: parent.tint
        }
        Label {
            Layout.fillWidth: true
            text: parent.modelData
            textFormat: Text.PlainText
            font: Theme.caption
            color: parent.textColor
            elide: Text.ElideRight
        }
    }
}
