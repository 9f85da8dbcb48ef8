import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.Emails

// The sidebar: all mail, the categories and labels in use with their counts
// (on the emails tab), and the accounts that narrow the tab shown. A
// category's context menu edits its description or moves all its mail to
// another category.
ScrollView {
    id: sidebar

    contentWidth: availableWidth
    clip: true

    MailSidebarModel {
        id: sidebarModel

        // The recategorisation model a sheet is showing; the sidebar's other
        // sheets announce themselves through the same signal. The sheets are
        // read from their files when first opened, which keeps their types
        // out of the start-up.
        property var shownRecategorizeSheet: null

        // The description editor, made the first time it opens.
        property var descriptionEditor: null

        onEditingCategoryIdChanged: {
            if (editingCategoryId === "")
                return;
            if (!descriptionEditor) {
                const editor = Qt.createComponent("../Editors/CategoryDescriptionEditor.qml");
                descriptionEditor = editor.createObject(sidebar);
                descriptionEditor.closed.connect(sidebarModel.closeDescriptionEditor);
            }
            descriptionEditor.openFor(editingCategoryId);
        }
        onBulkRecategorizeSheetChanged: {
            if (bulkRecategorizeSheet === shownRecategorizeSheet)
                return;
            shownRecategorizeSheet = bulkRecategorizeSheet;
            if (bulkRecategorizeSheet === null)
                return;
            const sheet = Qt.createComponent("BulkRecategorizeSheet.qml").createObject(sidebar, {
                objectName: "bulkRecategorizeSheet",
                model: bulkRecategorizeSheet
            });
            // In this order: the sheet goes before its model does.
            sheet.closed.connect(sheet.destroy);
            sheet.closed.connect(sidebarModel.closeBulkRecategorize);
            sheet.open();
        }
    }

    Component {
        id: categoryMenuComponent

        EdgedMenu {
            id: categoryMenu

            required property var category

            font: Theme.body
            // Wide enough for its longest entry, which a count lengthens.
            width: Math.max(200 * Theme.textScale, longest.advanceWidth + 2 * Theme.body.pixelSize + 64)

            TextMetrics {
                id: longest
                font: Theme.body
                text: categoryMenu.category.recategorizeTitle
            }

            MenuItem {
                text: qsTr("Edit Description")
                icon.source: Icons.source("pencil")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                onTriggered: sidebarModel.editDescription(categoryMenu.category.id)
            }
            MenuSeparator {}
            PlainMenuItem {
                id: recategorizeItem

                text: categoryMenu.category.recategorizeTitle
                icon.source: Icons.source("arrow.triangle.branch")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                onTriggered: sidebarModel.recategorizeAll(categoryMenu.category.id)
            }

            // The entry is there only while the category has mail in the pane.
            Component.onCompleted: {
                if (category.recategorizeTitle === "")
                    removeItem(recategorizeItem);
            }
        }
    }

    component SectionHeader: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.leftMargin: 12
        Layout.bottomMargin: 2
        font: Theme.subheadline
        color: Theme.secondaryText
    }

    ColumnLayout {
        width: sidebar.availableWidth
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: sidebarModel.showsMailSections
            spacing: 0

            SidebarRow {
                title: qsTr("All Emails")
                emphasised: sidebarModel.allEmailsSelected
                countText: String(sidebarModel.allEmailsCount)
                onClicked: sidebarModel.selectAllEmails()
                Symbol {
                    anchors.centerIn: parent
                    symbolName: "tray.fill"
                    pointSize: Theme.body.pixelSize
                    tint: Theme.symbolOn(Theme.blue, [Theme.selectedBackground(true, false)])
                }
            }
            // A heading goes with its rows.
            SectionHeader {
                visible: sidebarModel.categories.length > 0
                text: qsTr("Categories")
            }
            // The rows stay as the counts change: only a new number of
            // categories or labels makes them anew.
            Repeater {
                model: sidebarModel.categories.length
                delegate: SidebarRow {
                    required property int index
                    readonly property var modelData: sidebarModel.categories[index] ?? ({})
                    title: modelData.name
                    subtitle: modelData.description
                    emphasised: modelData.selected
                    countText: modelData.count > 0 ? String(modelData.count) : ""
                    help: modelData.tooltip
                    onClicked: sidebarModel.toggleCategory(modelData.id)
                    hasContextMenu: true
                    onContextMenuRequested: position => {
                        const menu = categoryMenuComponent.createObject(sidebar, { category: modelData });
                        menu.closed.connect(menu.destroy);
                        menu.popup(this, position.x, position.y);
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        radius: 6
                        color: modelData.color
                    }
                }
            }
            SectionHeader {
                visible: sidebarModel.labels.length > 0
                text: qsTr("Labels")
            }
            Repeater {
                model: sidebarModel.labels.length
                delegate: SidebarRow {
                    required property int index
                    readonly property var modelData: sidebarModel.labels[index] ?? ({})
                    title: modelData.name
                    titleFont: Theme.subheadline
                    emphasised: modelData.selected
                    countText: String(modelData.count)
                    onClicked: sidebarModel.toggleLabel(modelData.kind, modelData.key)
                    Symbol {
                        anchors.centerIn: parent
                        symbolName: modelData.symbol
                        pointSize: Theme.body.pixelSize
                        tint: modelData.color
                    }
                }
            }
        }

        SectionHeader {
            text: qsTr("Accounts")
        }
        SidebarRow {
            title: qsTr("All Accounts")
            subtitle: sidebarModel.accountsSummary
            titleFont: Theme.subheadline
            emphasised: sidebarModel.allAccountsSelected
            checkmark: sidebarModel.allAccountsChecked
            attention: sidebarModel.allAccountsAttention
            onClicked: sidebarModel.selectAllAccounts()
            Symbol {
                anchors.centerIn: parent
                symbolName: "envelope.stack"
                pointSize: Theme.body.pixelSize
                tint: Theme.symbolOn("#AF52DE", [Theme.selectedBackground(true, false)])
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: 1
            color: Theme.separator
        }
        Repeater {
            model: sidebarModel.accounts
            delegate: SidebarRow {
                required property var modelData
                title: modelData.displayName
                subtitle: modelData.email
                subtitleElide: Text.ElideMiddle
                titleFont: Theme.subheadline
                checkmark: modelData.selected
                attention: modelData.attention
                help: qsTr("Select this account")
                onClicked: sidebarModel.selectAccount(modelData.id)
                Symbol {
                    anchors.centerIn: parent
                    symbolName: modelData.symbol
                    pointSize: Theme.body.pixelSize
                }
            }
        }
        Item {
            Layout.preferredHeight: 12
        }
    }
}
