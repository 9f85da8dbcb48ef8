import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One recommended model: chosen or not, its size, speed and quality, and
// the progress of its download with a way to cancel it.
AbstractButton {
    id: card

    required property string name
    required property string displayName
    required property string size
    required property string speed
    required property string accuracy
    required property bool isSelected
    required property bool isRecommended
    required property bool isDownloaded
    required property bool isDownloading
    required property real progress
    required property string statusText
    required property string percentText

    // What the progress of a download adds to the card's height.
    readonly property real progressHeight: progressPart.implicitHeight + progressPart.Layout.topMargin
                                           + details.spacing

    signal cancelRequested()

    padding: 12
    hoverEnabled: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: displayName + ", " + name
    Accessible.checked: isSelected

    background: Rectangle {
        radius: 8
        color: card.isSelected ? Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1) : Theme.controlBackground
        border.width: 2
        border.color: card.isSelected ? Theme.blue : "transparent"
    }

    contentItem: RowLayout {
        spacing: 16

        Rectangle {
            objectName: "modelRing"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24
            implicitHeight: 24
            radius: 12
            color: "transparent"
            border.width: 2
            // A model not chosen keeps a ring that shows in a dark palette too.
            border.color: card.isSelected ? Theme.blue : Theme.edgeOn(Theme.controlBackground)
            Rectangle {
                anchors.centerIn: parent
                visible: card.isSelected
                width: 14
                height: 14
                radius: 7
                color: Theme.blue
            }
        }
        ColumnLayout {
            id: details

            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: card.displayName
                    textFormat: Text.PlainText
                    font: Theme.headline
                }
                Label {
                    // On the headline's baseline.
                    topPadding: headlineMetrics.ascent - captionMetrics.ascent
                    text: card.name
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText

                    FontMetrics {
                        id: headlineMetrics
                        font: Theme.headline
                    }
                    FontMetrics {
                        id: captionMetrics
                        font: Theme.caption
                    }
                }
                Badge {
                    visible: card.isRecommended
                }
                Symbol {
                    visible: card.isDownloaded
                    symbolName: "checkmark.circle.fill"
                    pointSize: Theme.caption.pixelSize * 1.3
                    tint: Theme.green
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 12
                Fact {
                    symbolName: "arrow.down.circle"
                    text: card.size
                }
                Fact {
                    symbolName: "clock"
                    text: card.speed
                }
                Fact {
                    symbolName: "star.fill"
                    text: card.accuracy
                }
            }
            ColumnLayout {
                id: progressPart

                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: card.isDownloading
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: card.statusText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        elide: Text.ElideRight
                    }
                    Label {
                        text: card.percentText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: Math.max(0, Math.min(1, card.progress || 0))
                    Accessible.name: qsTr("Download progress")
                }
                Button {
                    flat: true
                    text: qsTr("Cancel Download")
                    font: Theme.caption
                    palette.buttonText: Theme.readableOn(Theme.blue, card.background.color)
                    Accessible.name: text
                    onClicked: card.cancelRequested()
                }
            }
        }
    }

    component Fact: RowLayout {
        property string symbolName
        property string text
        spacing: 4
        Symbol {
            symbolName: parent.symbolName
            pointSize: Theme.caption.pixelSize
            tint: Theme.secondaryText
        }
        Label {
            text: parent.text
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
}
