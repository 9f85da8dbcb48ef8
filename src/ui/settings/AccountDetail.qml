import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Settings

// An account's own categorisation instructions: the editor with its counter,
// ready-made texts, Reset and Save.
Rectangle {
    id: detail

    property alias accountId: detailModel.accountId

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Theme.controlBackground

    AccountDetailModel {
        id: detailModel
        onSaved: editor.focus = false
    }

    ColumnLayout {
        id: column
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            margins: 12
        }
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: qsTr("Custom Categorization Instructions")
            font: Theme.headline
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Provide context specific to this account to improve categorization accuracy. For work accounts, include company name, role, and key areas. For personal accounts, define priorities.")
            font: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                objectName: "instructionsCounter"
                Layout.fillWidth: true
                text: detailModel.counterText
                textFormat: Text.PlainText
                font: Theme.caption2
                color: detailModel.isOverLimit ? Theme.readableOn(Theme.red, Theme.controlBackground)
                                               : Theme.secondaryText
                elide: Text.ElideRight
            }
            Button {
                id: templatesButton
                text: qsTr("Templates")
                font: Theme.caption
                Accessible.name: text
                ToolTip.text: qsTr("Load a template to quick-start your instructions")
                ToolTip.visible: hovered && !templatesMenu.visible
                ToolTip.delay: 600
                onClicked: templatesMenu.open()

                EdgedMenu {
                    id: templatesMenu
                    y: templatesButton.height
                    Repeater {
                        model: detailModel.templateNames
                        PlainMenuItem {
                            required property string modelData
                            text: modelData
                            Accessible.name: text
                            onTriggered: detailModel.applyTemplate(modelData)
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(150, Math.max(100, editor.implicitHeight + 2))
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3)

            ScrollView {
                anchors {
                    fill: parent
                    margins: 1
                }
                TextArea {
                    id: editor
                    text: detailModel.customInstructions
                    font.family: Theme.monospaceFamily
                    font.pixelSize: Theme.body.pixelSize
                    wrapMode: TextEdit.Wrap
                    background: null
                    Accessible.name: qsTr("Custom categorization instructions")
                    ToolTip.text: qsTr("Enter account-specific context for the LLM")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onTextChanged: detailModel.customInstructions = text
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            Button {
                visible: detailModel.hasChanges
                text: qsTr("Reset")
                Accessible.name: text
                ToolTip.text: qsTr("Discard changes")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: detailModel.reset()
            }
            Button {
                text: qsTr("Save")
                enabled: detailModel.canSave
                Accessible.name: text
                ToolTip.text: qsTr("Save custom instructions for this account")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: detailModel.save()
            }
            Spinner {
                size: Theme.body.pixelSize * 1.5
                visible: detailModel.isSaving
                running: detailModel.isSaving
                Accessible.name: qsTr("Saving")
            }
        }
        ColumnLayout {
            visible: detailModel.customInstructions === ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: qsTr("Example for work email:")
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Company: TechStartup (SaaS platform). Role: Founder/CEO. Key areas: product strategy, fundraising, partnerships, customer success, team management.")
                font.pixelSize: Theme.caption.pixelSize
                font.italic: true
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
    }
}
