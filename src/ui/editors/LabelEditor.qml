import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// "Edit Secondary Labels" for one message: the search, the chosen labels in
// a strip, every group of labels, and the count with Apply. Apply hands the
// choice to `updated` and closes; Cancel, Close and Escape drop it.
Dialog {
    id: sheet

    signal updated(string emailId, string accountId, var labels, var customLabelIds)

    // Opens the editor for the loaded message (id, account).
    function openFor(emailId, accountId) {
        if (editor.open(emailId, accountId))
            open();
    }

    readonly property LabelEditorModel editor: labelEditor

    objectName: "labelEditor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(500 * Theme.textScale, parent ? parent.width - 32 : 500)
    height: Math.min(600 * Theme.textScale, parent ? parent.height - 32 : 600)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    font: Theme.body
    title: qsTr("Edit Secondary Labels")

    LabelEditorModel {
        id: labelEditor
        onUpdated: (emailId, accountId, labels, customLabelIds) => sheet.updated(emailId, accountId, labels,
                                                                                 customLabelIds)
    }

    header: PanelHeader {
        title: sheet.title
        subtitle: labelEditor.subject
        icon: "tag.fill"
        iconColor: Theme.blue
        onClose: sheet.close()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 16
            color: Theme.controlBackground

            RowLayout {
                id: searchRow

                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8

                Symbol {
                    symbolName: "magnifyingglass"
                    pointSize: Theme.body.pixelSize
                    tint: Theme.secondaryText
                }
                TextField {
                    id: searchField

                    objectName: "labelSearchField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search labels...")
                    font: Theme.body
                    background: null
                    text: labelEditor.searchText
                    onTextEdited: labelEditor.searchText = text
                    Accessible.name: placeholderText
                    ToolTip.text: qsTr("Filter labels by name")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                }
                HoverActionButton {
                    symbolName: "plus.circle.fill"
                    symbolSize: Theme.title3.pixelSize
                    text: qsTr("Create a new custom label")
                    onClicked: labelEditor.showingAddLabel = true
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: labelEditor.showsSelectedStrip
            implicitHeight: strip.implicitHeight + 16
            color: Theme.controlBackground

            Flickable {
                id: strip

                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                implicitHeight: stripRow.implicitHeight
                contentWidth: stripRow.implicitWidth + 32
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Row {
                    id: stripRow

                    x: 16
                    spacing: 8

                    Repeater {
                        model: labelEditor.selectedChips

                        RemovableLabelChip {
                            required property var modelData

                            name: modelData.name
                            symbolName: modelData.symbol
                            chipColor: modelData.color
                            onRemove: labelEditor.toggle(modelData.kind, modelData.key)
                        }
                    }
                }
            }
        }
        Divider {
            visible: labelEditor.showsSelectedStrip
        }
        ScrollView {
            id: scroll

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 20

                Repeater {
                    model: labelEditor.groups

                    LabelSection {
                        required property int index

                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: index === 0 ? 16 : 0
                        editor: labelEditor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 100
                    visible: labelEditor.showsEmptyState
                    spacing: 12

                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        symbolName: "magnifyingglass"
                        pointSize: 40 * Theme.textScale
                        tint: Theme.secondaryText
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No labels found")
                        font: Theme.headline
                        color: Theme.secondaryText
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Try a different search term")
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Item {
                    implicitHeight: 8
                }
            }
        }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 24 + 1

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
        RowLayout {
            id: footerRow

            anchors.fill: parent
            anchors.topMargin: 1
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 16

            Button {
                text: qsTr("Cancel")
                Accessible.name: text
                ToolTip.text: qsTr("Cancel label editing")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: sheet.close()
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "selectedCount"
                text: labelEditor.selectedCountText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
            Button {
                text: qsTr("Apply")
                highlighted: true
                Accessible.name: text
                ToolTip.text: qsTr("Apply selected labels and record as manual correction for future learning")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: {
                    labelEditor.apply();
                    sheet.close();
                }
            }
        }
    }

    CustomLabelForm {
        form: labelEditor.form
        over: sheet
        visible: labelEditor.showingAddLabel
        onCreate: labelEditor.addCustomLabel()
        onClosed: labelEditor.showingAddLabel = false
    }
}
