import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// The description of one category: what a good one says, three examples,
// and what the model will see. Save writes it; Cancel and Escape drop the
// edit.
Dialog {
    id: sheet

    // Opens the sheet for the category with this id, from its stored
    // description; does nothing when there is no such category.
    function openFor(categoryId) {
        if (editor.open(categoryId))
            open();
    }

    objectName: "categoryDescriptionEditor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(550 * Theme.textScale, parent ? parent.width - 32 : 550)
    // As tall as its content needs at the text size, at least the usual
    // height, at most the window's.
    height: Math.min(Math.max(600, implicitHeight), parent ? parent.height - 32 : 600)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    font: Theme.body
    title: qsTr("Edit Category Description")
    header: null

    CategoryDescriptionEditorModel {
        id: editor
        onFinished: sheet.close()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                implicitWidth: 24
                implicitHeight: 24
                radius: 12
                color: editor.categoryColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: editor.categoryName
                    textFormat: Text.PlainText
                    font: Theme.title2
                    elide: Text.ElideRight
                }
                Label {
                    text: sheet.title
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
        Divider {}
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: qsTr("Category Description")
                font: Theme.headline
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Describe what types of emails belong in this category. This helps the AI accurately "
                           + "classify your emails.")
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(120, descriptionField.font.pixelSize * 7)

                TextArea {
                    id: descriptionField

                    objectName: "descriptionField"
                    text: editor.editedDescription
                    font: Theme.body
                    wrapMode: TextEdit.Wrap
                    padding: 8
                    placeholderText: qsTr("Category Description")
                    Accessible.name: qsTr("Category Description")
                    onTextChanged: editor.editedDescription = text
                    background: Rectangle {
                        radius: 6
                        color: descriptionField.palette.base
                        border.width: 1
                        border.color: descriptionField.activeFocus ? Theme.accent
                                                                   : Qt.rgba(Theme.secondaryText.r,
                                                                             Theme.secondaryText.g,
                                                                             Theme.secondaryText.b, 0.2)
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                spacing: 4

                Label {
                    text: qsTr("Examples of good descriptions:")
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                Repeater {
                    model: [
                        qsTr("Emails related to software development, code reviews, GitHub notifications, and "
                             + "technical discussions"),
                        qsTr("Marketing emails, promotional content, and newsletters from brands or services"),
                        qsTr("Financial statements, transaction alerts, investment updates, and banking "
                             + "notifications")
                    ]
                    RowLayout {
                        required property string modelData

                        Layout.fillWidth: true
                        spacing: 4

                        Label {
                            Layout.alignment: Qt.AlignTop
                            text: "•"
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondaryText
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: editor.showsPreview
            spacing: 8

            Label {
                text: qsTr("AI will see:")
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: previewRow.implicitHeight + 24
                radius: 8
                color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.05)

                RowLayout {
                    id: previewRow

                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        symbolName: "sparkles"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.blue
                    }
                    Label {
                        objectName: "descriptionPreview"
                        Layout.fillWidth: true
                        text: editor.previewText
                        textFormat: Text.RichText
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        // A long text must not push the buttons out of the sheet; rich
                        // text (escaped here) neither elides nor counts lines, so the
                        // height is held to four lines as well.
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        Layout.maximumHeight: 4 * previewMetrics.lineSpacing
                        clip: true

                        FontMetrics {
                            id: previewMetrics
                            font: Theme.caption
                        }
                        Accessible.name: editor.categoryName + ": " + editor.editedDescription
                    }
                }
            }
        }
        Divider {}
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                onClicked: sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                visible: editor.showsPreview
                text: qsTr("Clear")
                palette.buttonText: ReadableColors.textOn(Theme.orange, Theme.windowBackground)
                Accessible.name: text
                onClicked: editor.clear()
            }
            Button {
                id: saveButton

                text: qsTr("Save")
                highlighted: true
                Accessible.name: text
                onClicked: editor.save()
            }
        }
    }

    // Return in the text adds a line; elsewhere it saves.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && !descriptionField.activeFocus
        onActivated: editor.save()
    }
}
