import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// Chooses one colour: a named colour at once, or any colour by its shade,
// its hue or its hexadecimal text, which it writes as the forms do. Its
// buttons stand as every sheet's do, Cancel first; Escape cancels.
// `selectedColor` is the colour it opens on, and the one chosen once
// `accepted` comes.
Dialog {
    id: dialog

    property color selectedColor: "gray"

    objectName: "colorPicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Math.round(340 * Theme.textScale), parent ? parent.width - 32 : 340)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    topPadding: 0
    bottomPadding: 0
    font: Theme.body
    header: null

    onAboutToShow: picker.color = selectedColor

    ColorPickerModel {
        id: picker
    }

    contentItem: ColumnLayout {
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            Label {
                Layout.fillWidth: true
                text: dialog.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.headline.pixelSize
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
            }
            // The named colours in one row, spread over its width.
            Row {
                id: swatches

                readonly property int size: Math.round(Theme.body.pixelSize * 1.5)

                Layout.fillWidth: true
                // Its width is the dialog's, not what its swatches ask.
                Layout.preferredWidth: 1
                spacing: Math.max(2, Math.floor((width - swatchRepeater.count * size) / Math.max(1, swatchRepeater.count - 1)))

                Repeater {
                    id: swatchRepeater

                    model: picker.swatches

                    AbstractButton {
                        id: swatch

                        required property color modelData
                        readonly property bool chosen: Qt.colorEqual(modelData, picker.color)

                        implicitWidth: swatches.size
                        implicitHeight: swatches.size
                        Accessible.name: String(swatch.modelData).toUpperCase()
                        Accessible.role: Accessible.RadioButton
                        Accessible.checked: chosen
                        onClicked: picker.color = modelData

                        background: Rectangle {
                            radius: width / 2
                            color: swatch.modelData
                            border.width: swatch.chosen || swatch.visualFocus ? 2 : 1
                            border.color: swatch.chosen || swatch.visualFocus ? Theme.primaryText
                                                                              : Theme.edgeOn(swatch.modelData)
                        }
                    }
                }
            }
            // The shades of the hue: less saturated to the left, darker downwards.
            Item {
                id: field

                Layout.fillWidth: true
                implicitHeight: Math.round(150 * Theme.textScale)
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Saturation and brightness")

                function pick(x, y) {
                    picker.saturation = Math.max(0, Math.min(1, x / width));
                    picker.brightness = 1 - Math.max(0, Math.min(1, y / height));
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "white" }
                        GradientStop { position: 1; color: picker.pureHue }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    border.width: 1
                    border.color: Theme.edgeOn(Theme.windowBackground)
                    gradient: Gradient {
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: "black" }
                    }
                }
                Rectangle {
                    x: Math.round(picker.saturation * field.width - width / 2)
                    y: Math.round((1 - picker.brightness) * field.height - height / 2)
                    width: 12
                    height: 12
                    radius: 6
                    color: "transparent"
                    border.width: 2
                    border.color: picker.brightness > 0.5 ? "black" : "white"
                }
                MouseArea {
                    anchors.fill: parent
                    preventStealing: true
                    onPressed: mouse => field.pick(mouse.x, mouse.y)
                    onPositionChanged: mouse => field.pick(mouse.x, mouse.y)
                }
            }
            Slider {
                id: hueSlider

                Layout.fillWidth: true
                from: 0
                to: 1
                value: picker.hue
                onMoved: picker.hue = value
                Accessible.name: qsTr("Hue")

                background: Rectangle {
                    x: hueSlider.leftPadding
                    y: hueSlider.topPadding + (hueSlider.availableHeight - height) / 2
                    width: hueSlider.availableWidth
                    height: 8
                    radius: 4
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0 / 6; color: "#ff0000" }
                        GradientStop { position: 1 / 6; color: "#ffff00" }
                        GradientStop { position: 2 / 6; color: "#00ff00" }
                        GradientStop { position: 3 / 6; color: "#00ffff" }
                        GradientStop { position: 4 / 6; color: "#0000ff" }
                        GradientStop { position: 5 / 6; color: "#ff00ff" }
                        GradientStop { position: 6 / 6; color: "#ff0000" }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    implicitWidth: Math.round(Theme.body.pixelSize * 2.4)
                    implicitHeight: hexField.implicitHeight
                    radius: 4
                    color: picker.color
                    border.width: 1
                    border.color: Theme.edgeOn(picker.color)
                }
                TextField {
                    id: hexField

                    objectName: "hexField"
                    Layout.fillWidth: true
                    font: Theme.body
                    text: picker.hexText
                    validator: RegularExpressionValidator {
                        regularExpression: /\s*#?[0-9A-Fa-f]{0,6}\s*/
                    }
                    Accessible.name: qsTr("Hexadecimal color")
                    onTextEdited: picker.takeHexText(text)
                    // What was left unfinished shows the colour as it stands.
                    onEditingFinished: text = Qt.binding(() => picker.hexText)
                }
            }
        }
        PanelFooter {
            Layout.fillWidth: true
            primaryLabel: qsTr("OK")
            hasPrimary: true
            onCancel: dialog.reject()
            onPrimary: {
                dialog.selectedColor = picker.color;
                dialog.accept();
            }
        }
    }
}
