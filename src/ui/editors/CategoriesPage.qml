import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// The categories tab: the user's categories with their colours and
// descriptions, the colour sync to Office 365 while such an account is
// connected, and the row that adds a category.
Item {
    id: page

    CategoriesSettingsModel {
        id: tab
        // A category just added shows at once.
        onCategoryAdded: row => list.positionViewAtIndex(row, ListView.Contain)
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        anchors {
            fill: parent
            margins: 20
        }
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                text: qsTr("Email Categories")
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Categories help organize your emails. Add descriptions to improve AI classification accuracy.")
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
        }
        // A framed list with its scroll bar in view, so that a list scrolled
        // to a new row reads as scrolled rather than cut.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: Theme.body.pixelSize * 4
            color: Theme.controlBackground
            border.color: Theme.separator
            radius: 4

            ListView {
                id: list

                objectName: "categoryList"
                anchors {
                    fill: parent
                    margins: 1
                }
                clip: true
                model: tab.categories
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Categories")

                delegate: CategoryRow {
                    width: ListView.view.width - (list.ScrollBar.vertical.visible ? list.ScrollBar.vertical.width : 0)
                    onEditRequested: id => descriptionEditor.openFor(id)
                    onDeleteRequested: id => tab.deleteCategory(id)
                }
            }
        }
        Divider {
            visible: tab.hasOffice365Accounts
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: tab.hasOffice365Accounts
            spacing: 8

            Label {
                text: qsTr("Sync Colors to Office 365")
                font: Theme.headline
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Update the categories of your Office 365 accounts to match Quillmarsh's color scheme")
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                InsetButton {
                    id: syncColorsButton
                    objectName: "syncColorsButton"
                    enabled: !tab.isSyncingColors
                    text: tab.isSyncingColors ? qsTr("Syncing...") : qsTr("Sync Colors to Office 365")
                    icon.source: tab.isSyncingColors ? "" : Icons.source("paintbrush.fill")
                    // While it syncs, its spinner stands where the symbol stood.
                    leftPadding: horizontalPadding + (tab.isSyncingColors ? syncSpinner.width + spacing : 0)
                    ToolTip.text: qsTr("Update all Office 365 categories to match Quillmarsh's color scheme")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: tab.syncColorsToOutlook()

                    Spinner {
                        id: syncSpinner
                        anchors {
                            left: parent.left
                            leftMargin: syncColorsButton.horizontalPadding
                            verticalCenter: parent.verticalCenter
                        }
                        size: Theme.body.pixelSize + 2
                        visible: tab.isSyncingColors
                        // Shown and hidden as a whole: a Fusion spinner
                        // started after it was built can stay hidden.
                        running: true
                        Accessible.ignored: true
                    }
                }
                MarkedText {
                    objectName: "syncResult"
                    Layout.fillWidth: true
                    visible: tab.syncResult !== ""
                    text: tab.syncResult
                    font: Theme.caption
                    color: ReadableColors.textOn(tab.syncSucceeded ? Theme.green : Theme.orange,
                                                 Theme.windowBackground)
                }
            }
        }
        Divider {}
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TextField {
                id: nameField

                objectName: "newCategoryName"
                Layout.fillWidth: true
                font: Theme.body
                text: tab.newCategoryName
                placeholderText: qsTr("New category name")
                Accessible.name: qsTr("New category name")
                ToolTip.text: qsTr("Enter a name for your new category")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onTextEdited: tab.newCategoryName = text
            }
            PlainButton {
                objectName: "categoryColorButton"
                text: tab.selectedColorHex
                Accessible.name: qsTr("Color") + " " + text
                ToolTip.text: qsTr("Choose a color for this category")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                leftPadding: swatch.width + 16
                onClicked: {
                    colorDialog.selectedColor = tab.selectedColor;
                    colorDialog.open();
                }

                Rectangle {
                    id: swatch
                    anchors {
                        left: parent.left
                        leftMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    width: Theme.body.pixelSize
                    height: width
                    radius: width / 2
                    color: tab.selectedColor
                    border.color: Theme.separator
                }
            }
            Button {
                objectName: "addCategoryButton"
                text: qsTr("Add")
                enabled: tab.canAdd
                Accessible.name: text
                ToolTip.text: qsTr("Add new category with selected name and color")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: tab.addCategory()
            }
        }
    }

    CategoryDescriptionEditor {
        id: descriptionEditor
    }

    ColorPickerDialog {
        id: colorDialog

        title: qsTr("Choose a color for this category")
        onAccepted: tab.selectedColor = selectedColor
    }
}
