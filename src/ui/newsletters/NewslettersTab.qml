import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.EmailList
import Quillmarsh.Newsletters

// The Newsletters tab: the header with its mode picker and, in the feed, the
// counts line; the selection toolbar while newsletters are selected; then
// the feed, the sender management or the preferred senders. The feed's
// actions confirm through the one alert the actions hold.
Item {
    id: tab

    property NewslettersTabModel model: NewslettersTabModel {}
    readonly property NewsletterFeedActions actions: model.actions
    // The modes in the picker's order: the feed, the senders found, the preferred senders.
    readonly property bool inFeed: model.viewMode === 0
    onInFeedChanged: {
        if (inFeed)
            feedList.forceActiveFocus();
    }

    Connections {
        target: tab.actions
        function onAlertChanged() {
            if (tab.actions.alertTitle !== "")
                listAlert.open();
        }
    }
    Connections {
        target: tab.model
        function onCategoryPickerRequested() {
            categoryPicker.openFor("");
        }
    }
    Connections {
        target: tab.model.feed
        function onEditLabelsRequested(emailId, accountId) {
            labelEditor.openFor(emailId, accountId);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Theme.controlBackground

            ColumnLayout {
                id: header

                anchors.fill: parent
                anchors.margins: 12
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Newsletters")
                            font.family: Theme.title.family
                            font.pixelSize: Theme.title.pixelSize
                            font.bold: true
                            elide: Text.ElideRight
                            Accessible.role: Accessible.Heading
                        }
                        Label {
                            objectName: "newsletterSubtitle"
                            Layout.fillWidth: true
                            text: tab.model.subtitle
                            textFormat: Text.PlainText
                            font: Theme.subheadline
                            color: Theme.secondaryText
                            elide: Text.ElideRight
                        }
                    }
                    KeyboardShortcutsHelpButton {
                        visible: tab.inFeed
                        table: KeyboardShortcutsHelp.NewslettersTab
                    }
                    ChoiceBar {
                        objectName: "newsletterModePicker"
                        Layout.fillWidth: false
                        Layout.minimumWidth: 240

                        Repeater {
                            model: tab.model.viewModes

                            ChoiceButton {
                                required property var modelData
                                required property int index

                                Layout.fillWidth: true
                                checkable: false
                                checked: tab.model.viewMode === index
                                text: modelData.title
                                symbolName: modelData.symbol
                                onClicked: tab.model.viewMode = index
                            }
                        }
                    }
                }
                RowLayout {
                    objectName: "newsletterCounts"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: tab.inFeed && tab.model.totalCount > 0
                    spacing: 16

                    RowLayout {
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: tab.model.totalCount + " " + qsTr("total")

                        Symbol {
                            symbolName: "newspaper"
                            pointSize: Theme.subheadline.pixelSize
                            tint: Theme.readableOn("#32ade6", Theme.controlBackground)
                        }
                        Label {
                            text: tab.model.totalCount
                            textFormat: Text.PlainText
                            font.family: Theme.subheadline.family
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.Medium
                        }
                        Label {
                            text: qsTr("total")
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    RowLayout {
                        visible: tab.model.unreadCount > 0
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: tab.model.unreadCount + " " + qsTr("unread")

                        Rectangle {
                            implicitWidth: Theme.caption2.pixelSize * 0.7
                            implicitHeight: implicitWidth
                            radius: implicitWidth / 2
                            color: Theme.blue
                        }
                        Label {
                            text: tab.model.unreadCount
                            textFormat: Text.PlainText
                            font.family: Theme.subheadline.family
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.Medium
                        }
                        Label {
                            text: qsTr("unread")
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        BulkActionToolbar {
            objectName: "newsletterBulkActionToolbar"
            Layout.fillWidth: true
            visible: tab.model.selectedCount > 0
            selectedCount: tab.model.selectedCount
            availableActions: tab.model.toolbarActions
            // The feed binds the keys of these four; Delete is the toolbar's alone.
            keyedActions: ["selectAll", "deselectAll", "markRead", "archive"]
            onTriggered: action => tab.model.triggerToolbarAction(action)
        }
        Rectangle {
            Layout.fillWidth: true
            visible: tab.model.selectedCount > 0
            implicitHeight: 1
            color: Theme.separator
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tab.model.viewMode

            NewsletterListView {
                id: feedList

                focus: true
                feed: tab.model.feed
                keysEnabled: tab.inFeed
            }
            // Each showing of a mode starts from its own first state.
            Loader {
                active: tab.model.viewMode === 1
                sourceComponent: NewsletterManagementView {}
            }
            Loader {
                active: tab.model.viewMode === 2
                sourceComponent: PreferredSendersView {}
            }
        }
    }

    ListAlert {
        id: listAlert

        objectName: "newsletterAlert"
        parent: Overlay.overlay
        title: tab.actions.alertTitle
        message: tab.actions.alertMessage
        buttons: tab.actions.alertButtons
        onAnswered: index => tab.actions.answerAlert(index)
    }
    // The selection's move from the toolbar; a card's own goes through its menu.
    CategoryPicker {
        id: categoryPicker

        onSelected: category => tab.actions.bulkRecategorize(category)
    }
    LabelEditor {
        id: labelEditor

        onUpdated: (emailId, accountId, labels, customLabelIds) => tab.actions.updateNewsletterLabels(emailId,
                                                                                                       accountId,
                                                                                                       labels,
                                                                                                       customLabelIds)
    }
}
