import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillmarsh.Common
import Quillmarsh.Editors

// "Create Custom Label": the name, the group, the colour (opacity too) and
// the symbol of a new label, with a preview chip. The entries belong to the
// label editor: Cancel keeps them for the next opening.
Dialog {
    id: sheet

    required property CustomLabelFormModel form
    // The sheet it opens over, whose place it takes whole: a smaller form
    // left that sheet's title, close button and buttons showing around it.
    property T.Popup over

    signal create()

    objectName: "customLabelForm"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: over ? over.width : Math.min(450 * Theme.textScale, parent ? parent.width - 32 : 450)
    height: over ? over.height : Math.min(550 * Theme.textScale, parent ? parent.height - 32 : 550)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    font: Theme.body
    title: qsTr("Create Custom Label")
    header: null

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }
    component SectionTitle: Label {
        textFormat: Text.PlainText
        font: Theme.subheadline
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
    }

    contentItem: ColumnLayout {
        spacing: 20

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            Symbol {
                symbolName: "tag.fill"
                pointSize: Theme.title2.pixelSize
                tint: Theme.blue
            }
            Label {
                text: sheet.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.title3.pixelSize
                font.weight: Font.DemiBold
            }
        }
        Divider {}
        ScrollView {
            id: scroll

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            // At least as tall as the room it scrolls in: the preview takes
            // what the fields leave, rather than a blank band above the buttons.
            ColumnLayout {
                width: scroll.availableWidth
                height: Math.max(implicitHeight, scroll.availableHeight)
                spacing: 10

                // One grid for both sections, so that every field starts
                // at the same place, after the widest of their names.
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    SectionTitle {
                        Layout.columnSpan: 2
                        Layout.bottomMargin: 2
                        text: qsTr("Label Details")
                    }
                    Label {
                        text: qsTr("Label Name")
                    }
                    TextField {
                        id: nameField

                        objectName: "labelNameField"
                        Layout.fillWidth: true
                        font: Theme.body
                        text: sheet.form.name
                        placeholderText: qsTr("Label Name")
                        onTextEdited: sheet.form.name = text
                        Accessible.name: qsTr("Label Name")
                        ToolTip.text: qsTr("Enter a name for your custom label")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                    }
                    Label {
                        text: qsTr("Category")
                    }
                    PlainComboBox {
                        objectName: "labelCategoryField"
                        Layout.fillWidth: true
                        // Fusion keeps its box at one height whatever the text size.
                        Layout.preferredHeight: Math.max(implicitHeight, nameField.implicitHeight)
                        font: Theme.body
                        model: sheet.form.categoryNames
                        currentIndex: sheet.form.category
                        onActivated: index => sheet.form.category = index
                        Accessible.name: qsTr("Category")
                        ToolTip.text: qsTr("Choose which category this label belongs to")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                    }
                    SectionTitle {
                        Layout.columnSpan: 2
                        Layout.topMargin: 10
                        Layout.bottomMargin: 2
                        text: qsTr("Appearance")
                    }
                    Label {
                        text: qsTr("Color")
                    }
                    Button {
                        id: colorButton

                        objectName: "labelColorField"
                        Layout.fillWidth: true
                        font: Theme.body
                        text: sheet.form.colorHex
                        Accessible.name: qsTr("Color") + " " + text
                        ToolTip.text: qsTr("Choose a color for this label")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: {
                            const color = sheet.form.color;
                            colorDialog.selectedColor = Qt.rgba(color.r, color.g, color.b, 1);
                            colorDialog.open();
                        }
                        contentItem: RowLayout {
                            spacing: 8

                            // The colour over a check pattern, so that its
                            // opacity shows.
                            Rectangle {
                                implicitWidth: Theme.body.pixelSize * 1.6
                                implicitHeight: Theme.body.pixelSize * 1.1
                                radius: 3
                                color: "white"
                                border.width: 1
                                border.color: Theme.separator

                                Grid {
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    columns: 4
                                    clip: true
                                    Repeater {
                                        model: 8
                                        Rectangle {
                                            required property int index
                                            width: parent.width / 4
                                            height: parent.height / 2
                                            color: (index + Math.floor(index / 4)) % 2 ? "#cccccc" : "white"
                                        }
                                    }
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 3
                                    color: sheet.form.color
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                text: colorButton.text
                                textFormat: Text.PlainText
                                font: colorButton.font
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Label {
                        text: qsTr("Opacity")
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        Slider {
                            id: opacitySlider

                            objectName: "opacitySlider"
                            Layout.fillWidth: true
                            from: 0
                            to: 100
                            stepSize: 1
                            value: sheet.form.opacityPercent
                            onMoved: sheet.form.opacityPercent = value
                            Accessible.name: qsTr("Opacity")
                            ToolTip.text: qsTr("How strongly the label's color shows")
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                        }
                        Label {
                            // The widest value keeps its place as the value changes.
                            Layout.preferredWidth: opacityMetrics.advanceWidth
                            text: qsTr("%1%").arg(sheet.form.opacityPercent)
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignRight

                            TextMetrics {
                                id: opacityMetrics
                                font: Theme.body
                                text: "100%"
                            }
                        }
                    }
                    Label {
                        text: qsTr("Icon")
                    }
                    Button {
                        id: iconButton

                        objectName: "labelIconField"
                        Layout.fillWidth: true
                        font: Theme.body
                        text: sheet.form.iconTitle
                        Accessible.name: qsTr("Icon") + " " + text
                        ToolTip.text: qsTr("Choose an icon for this label")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: iconMenu.popup(iconButton, 0, iconButton.height)
                        contentItem: RowLayout {
                            spacing: 8

                            Symbol {
                                symbolName: sheet.form.icon
                                pointSize: Theme.body.pixelSize
                            }
                            Label {
                                Layout.fillWidth: true
                                text: iconButton.text
                                textFormat: Text.PlainText
                                font: iconButton.font
                            }
                        }

                        EdgedMenu {
                            id: iconMenu

                            font: Theme.body
                            Repeater {
                                model: sheet.form.icons

                                PlainMenuItem {
                                    required property string modelData

                                    text: sheet.form.iconTitleOf(modelData)
                                    icon.source: Icons.source(modelData)
                                    onTriggered: sheet.form.icon = modelData
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "labelPreview"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 8
                    implicitHeight: preview.implicitHeight + 24
                    radius: 8
                    color: Theme.controlBackground

                    ColumnLayout {
                        id: preview

                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8

                        Label {
                            text: qsTr("Preview")
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                        // In the middle of the room the preview has.
                        Item {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            implicitHeight: previewChip.implicitHeight

                            RemovableLabelChip {
                                id: previewChip

                                objectName: "previewChip"
                                anchors.centerIn: parent
                                name: sheet.form.previewName
                                symbolName: sheet.form.icon
                                chipColor: sheet.form.color
                                removable: false
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            InsetButton {
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            InsetButton {
                objectName: "createLabelButton"
                text: qsTr("Create Label")
                highlighted: true
                enabled: sheet.form.canCreate
                onClicked: sheet.create()
            }
        }
    }

    // The colour alone: its opacity has a slider of its own in the form.
    ColorPickerDialog {
        id: colorDialog

        title: qsTr("Choose a color for this label")
        onAccepted: sheet.form.color = Qt.rgba(selectedColor.r, selectedColor.g, selectedColor.b, sheet.form.color.a)
    }
}
