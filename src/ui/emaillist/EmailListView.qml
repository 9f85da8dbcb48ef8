import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList

// The email list of one sidebar selection: search, sort, the context header,
// the bulk bar while messages are selected, and one card per message.
FocusScope {
    id: view

    // Inputs from the creator.
    property alias emails: listModel.emails
    property alias contextKind: listModel.contextKind
    property alias contextName: listModel.contextName
    property alias contextSymbol: listModel.contextSymbol
    property alias contextColor: listModel.contextColor
    property alias isQuickLookShowing: listModel.isQuickLookShowing
    readonly property EmailListViewModel viewModel: listModel

    signal select(string emailId, string accountId)
    signal quickLook(string emailId, string accountId)
    signal focusMoved(string emailId, string accountId)
    signal recategorize(string emailId, string accountId, string category)
    signal editLabels(string emailId, string accountId)
    signal removeEmails(var ids)

    EmailListViewModel {
        id: listModel

        onSelectRequested: (emailId, accountId) => view.select(emailId, accountId)
        onQuickLookRequested: (emailId, accountId) => view.quickLook(emailId, accountId)
        onFocusMoved: (emailId, accountId) => view.focusMoved(emailId, accountId)
        onRecategorizeRequested: (emailId, accountId, category) => view.recategorize(emailId, accountId, category)
        onEditLabelsRequested: (emailId, accountId) => view.editLabels(emailId, accountId)
        onRemoveEmailsRequested: ids => view.removeEmails(ids)
        onScrollToRow: row => list.positionViewAtIndex(row, ListView.Center)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 16
            color: Theme.controlBackground

            RowLayout {
                id: searchRow

                anchors.fill: parent
                anchors.margins: 8
                spacing: 6

                Symbol {
                    symbolName: "magnifyingglass"
                    pointSize: Theme.body.pixelSize
                    tint: Theme.secondaryText
                }
                TextField {
                    id: searchField

                    Layout.fillWidth: true
                    placeholderText: qsTr("Search emails...")
                    font: Theme.body
                    background: null
                    text: listModel.searchText
                    onTextEdited: listModel.searchText = text
                    Accessible.name: placeholderText
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            color: Theme.controlBackground

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8

                Label {
                    text: listModel.headerTitle
                    font: Theme.headline
                }
                Label {
                    text: "•"
                    color: Theme.secondaryText
                }
                Label {
                    text: listModel.countText
                    font: Theme.subheadline
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        EmptyState {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: listModel.emailCount === 0
            symbolName: "tray"
            title: qsTr("No emails to display")
        }
        ListView {
            id: list

            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: listModel.emailCount > 0
            clip: true
            spacing: 8
            model: listModel.model
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                required property string emailId
                required property string accountId
                required property string sender
                required property string subject
                required property string dateText

                width: ListView.view.width
                text: sender + " — " + subject + "   " + dateText
                font: Theme.subheadline
                onClicked: listModel.singleSelection(emailId, accountId)
                onDoubleClicked: view.select(emailId, accountId)
            }
        }
    }
}
