import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.EmailList

// The email list of one sidebar selection: search, sort, the context header,
// the bulk bar while messages are selected, and one card per message. Its
// keys work while the list holds the focus, the search field does not and no
// modal window is over the window.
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
    readonly property bool keysActive: view.activeFocus && !searchField.activeFocus && !ModalCover.covered

    signal select(string emailId, string accountId)
    signal quickLook(string emailId, string accountId)
    signal focusMoved(string emailId, string accountId)
    signal recategorize(string emailId, string accountId, string category)
    // The label editor's result for one message.
    signal updateLabels(string emailId, string accountId, var labels, var customLabelIds)

    EmailListViewModel {
        id: listModel

        onSelectRequested: (emailId, accountId) => view.select(emailId, accountId)
        onQuickLookRequested: (emailId, accountId) => view.quickLook(emailId, accountId)
        onFocusMoved: (emailId, accountId) => view.focusMoved(emailId, accountId)
        onRecategorizeRequested: (emailId, accountId, category) => view.recategorize(emailId, accountId, category)
        onEditLabelsRequested: (emailId, accountId) => labelEditor.openFor(emailId, accountId)
        onScrollToRow: row => {
            if (rows.item)
                rows.item.positionViewAtIndex(row, ListView.Center);
            else
                rows.pendingRow = row;
        }
        onEmailsChanged: {
            if (emailCount > 0)
                rows.active = true;
        }
        onAlertChanged: {
            if (alertTitle !== "")
                listAlert.open();
        }
    }

    Shortcut {
        sequence: ScreenShortcuts.deselectAll
        enabled: view.keysActive
        onActivated: listModel.clearAllSelectionState()
    }
    Shortcut {
        sequence: "Escape"
        enabled: view.keysActive
        onActivated: listModel.escapePressed()
    }
    Shortcut {
        sequence: "Space"
        enabled: view.keysActive
        onActivated: listModel.spacePressed()
    }
    Shortcut {
        sequence: "X"
        enabled: view.keysActive
        onActivated: listModel.xPressed()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.keysActive
        onActivated: listModel.returnPressed()
    }
    Shortcut {
        sequence: ScreenShortcuts.archive
        enabled: view.keysActive
        onActivated: listModel.archiveShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.editLabels
        enabled: view.keysActive
        onActivated: listModel.editLabelsShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.toggleRead
        enabled: view.keysActive
        onActivated: listModel.toggleReadShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.selectAll
        enabled: view.keysActive
        onActivated: listModel.selectAll()
    }
    Shortcut {
        sequence: ScreenShortcuts.deleteSelected
        enabled: view.keysActive
        onActivated: listModel.deleteShortcut()
    }
    Shortcut {
        sequence: "Up"
        enabled: view.keysActive && listModel.emailCount > 0
        onActivated: listModel.moveFocus(false, false)
    }
    Shortcut {
        sequence: "Shift+Up"
        enabled: view.keysActive && listModel.emailCount > 0
        onActivated: listModel.moveFocus(false, true)
    }
    Shortcut {
        sequence: "Down"
        enabled: view.keysActive && listModel.emailCount > 0
        onActivated: listModel.moveFocus(true, false)
    }
    Shortcut {
        sequence: "Shift+Down"
        enabled: view.keysActive && listModel.emailCount > 0
        onActivated: listModel.moveFocus(true, true)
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

                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search emails...")
                    font: Theme.body
                    background: null
                    text: listModel.searchText
                    onTextEdited: listModel.searchText = text
                    Keys.onEscapePressed: view.forceActiveFocus()
                    Accessible.name: placeholderText
                }
                HoverActionButton {
                    visible: listModel.searchText !== ""
                    symbolName: "xmark.circle.fill"
                    text: qsTr("Clear search")
                    onClicked: listModel.searchText = ""
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Math.max(Math.round(44 * Theme.spacingScale), headerRow.implicitHeight + 8)
            color: Theme.controlBackground

            RowLayout {
                id: headerRow

                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8

                Rectangle {
                    visible: listModel.contextKind === EmailListViewModel.Category
                    implicitWidth: 12
                    implicitHeight: 12
                    radius: 6
                    color: listModel.headerColor
                }
                Symbol {
                    visible: listModel.contextKind !== EmailListViewModel.Category
                    symbolName: listModel.headerSymbol
                    pointSize: Theme.headline.pixelSize
                    tint: listModel.contextKind === EmailListViewModel.AllEmails ? Theme.blue : listModel.headerColor
                }
                Label {
                    text: listModel.headerTitle
                    textFormat: Text.PlainText
                    font: Theme.headline
                }
                Label {
                    text: "•"
                    color: Theme.secondaryText
                }
                Label {
                    text: listModel.countText
                    textFormat: Text.PlainText
                    font: Theme.subheadline
                    color: Theme.secondaryText
                }
                Rectangle {
                    visible: listModel.reassessmentText !== ""
                    implicitWidth: reassessRow.implicitWidth + 16
                    implicitHeight: reassessRow.implicitHeight + 8
                    radius: 4
                    color: Qt.rgba(Theme.blue.r, Theme.blue.g, Theme.blue.b, 0.1)
                    ToolTip.text: listModel.reassessmentTooltip
                    ToolTip.visible: reassessHover.hovered && listModel.reassessmentTooltip !== ""

                    HoverHandler {
                        id: reassessHover
                    }
                    RowLayout {
                        id: reassessRow

                        anchors.centerIn: parent
                        spacing: 6

                        Spinner {
                            size: Theme.caption.pixelSize + 4
                            running: parent.visible
                        }
                        Label {
                            text: listModel.reassessmentText
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.chipText(Theme.secondaryText, Theme.blue, 0.1, Theme.controlBackground)
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                KeyboardShortcutsHelpButton {
                    table: KeyboardShortcutsHelp.EmailsTab
                }
                ToolButton {
                    id: sortButton

                    text: qsTr("Sort")
                    font: Theme.body
                    icon.source: Icons.source("arrow.up.arrow.down")
                    display: AbstractButton.TextBesideIcon
                    ToolTip.text: qsTr("Change email sort order")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: sortMenu.popup(sortButton, 0, sortButton.height)

                    EdgedMenu {
                        id: sortMenu

                        objectName: "sortMenu"
                        font: Theme.body
                        width: 200 * Theme.textScale
                        Repeater {
                            model: [EmailListModel.DateDescending, EmailListModel.DateAscending,
                                EmailListModel.Subject, EmailListModel.Sender]

                            ExclusiveMenuItem {
                                id: sortItem

                                required property int modelData
                                readonly property bool current: listModel.sortOrder === modelData

                                text: listModel.sortTitle(modelData)
                                checked: current
                                onTriggered: {
                                    listModel.changeSortOrderSafely(modelData);
                                    // A click toggles the mark; the list's order sets it.
                                    checked = Qt.binding(() => sortItem.current);
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        // The bar, the empty state and the busy cover are made while they
        // show: a list starts with mail and nothing selected.
        Loader {
            Layout.fillWidth: true
            active: listModel.selectionCount > 0
            visible: active
            sourceComponent: BulkActionToolbar {
                objectName: "bulkActionToolbar"
                selectedCount: listModel.selectionCount
                availableActions: ["selectAll", "deselectAll", "markRead", "archive", "moveToCategory", "reassess",
                    "markSpam", "delete"]
                onTriggered: action => {
                    switch (action) {
                    case "selectAll": listModel.selectAll(); break;
                    case "deselectAll": listModel.clearAllSelectionState(); break;
                    case "markRead": listModel.markReadSelected(); break;
                    case "archive": listModel.archiveSelected(); break;
                    case "moveToCategory": categoryPicker.openFor(""); break;
                    case "reassess": listModel.requestReassess(); break;
                    case "markSpam": listModel.requestSpam(); break;
                    case "delete": listModel.requestDelete(); break;
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: listModel.selectionCount > 0
            implicitHeight: 1
            color: Theme.separator
        }
        // The empty state or the rows, in one place that is laid out from
        // the start.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: listModel.emailCount === 0 && view.visible
                sourceComponent: EmptyState {
                    symbolName: "tray"
                    title: qsTr("No emails to display")
                    titleFont: Theme.title3
                    titleColor: Theme.secondaryText
                }
            }
            // The rows are made once there is mail. When the first mail arrives
            // after the view was made, as at start-up, the list and its first
            // screenful of cards are made a little in each frame, so that making
            // them holds up no frame; the list shows once its cards are made.
            Loader {
                id: rows

                property int pendingRow: -1

                anchors.fill: parent
                active: false
                visible: listModel.emailCount > 0
                onLoaded: {
                    if (pendingRow >= 0)
                        item.positionViewAtIndex(pendingRow, ListView.Center);
                    pendingRow = -1;
                }
                Component.onCompleted: {
                    asynchronous = listModel.emailCount === 0;
                    active = listModel.emailCount > 0;
                }

                sourceComponent: ListView {
                    id: list

                    objectName: "emailRows"
                    // Its size from the start, so that its first cards are made
                    // while it is made: the place is laid out before any mail.
                    width: rows.width
                    height: rows.height
                    clip: true
                    spacing: Math.round(4 * Theme.spacingScale)
                    topMargin: spacing
                    bottomMargin: spacing
                    activeFocusOnTab: true
                    model: listModel.model
                    reuseItems: true
                    // The focused card is the current one, which holds the
                    // keyboard focus a screen reader follows; only the
                    // list's keys move it.
                    keyNavigationEnabled: false
                    currentIndex: listModel.focusedRow
                    ScrollBar.vertical: ScrollBar {}

                    delegate: EmailCard {
                        x: ListView.view.spacing
                        width: ListView.view.width - 2 * x
                        list: listModel
                        ListView.onPooled: cancelPendingSelection()
                    }
                    TapHandler {
                        onTapped: list.forceActiveFocus()
                    }
                }
            }
        }
    }

    // Busy over the whole list: a run, else the sign-in walk.
    Loader {
        anchors.fill: parent
        active: listModel.isPerformingAction || listModel.isAuthenticating
        sourceComponent: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.3)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
            }
            Rectangle {
                anchors.centerIn: parent
                implicitWidth: busyColumn.implicitWidth + 32
                implicitHeight: busyColumn.implicitHeight + 32
                radius: 8
                color: Theme.windowBackground

                ColumnLayout {
                    id: busyColumn

                    anchors.centerIn: parent
                    spacing: 12

                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        running: parent.visible
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: listModel.isPerformingAction ? qsTr("Processing...") : listModel.authenticatingText
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: !listModel.isPerformingAction
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        visible: !listModel.isPerformingAction && text !== ""
                        text: listModel.authenticatingAddress
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }

    // The alert, the picker and the label editor are made the first time
    // they open and kept from then on: most lists open none of them.
    LazyLoader {
        id: listAlert

        function open() {
            wanted = true;
            item.open();
        }

        sourceComponent: ListAlert {
            parent: Overlay.overlay
            title: listModel.alertTitle
            message: listModel.alertMessage
            buttons: listModel.alertButtons
            onAnswered: index => listModel.answerAlert(index)
        }
    }

    // The selection's move from the bulk bar; a card's own goes through its menu.
    LazyLoader {
        id: categoryPicker

        function openFor(currentCategory) {
            wanted = true;
            item.openFor(currentCategory);
        }

        sourceComponent: CategoryPicker {
            onSelected: category => listModel.bulkRecategorize(category)
        }
    }

    LazyLoader {
        id: labelEditor

        function openFor(emailId, accountId) {
            wanted = true;
            item.openFor(emailId, accountId);
        }

        sourceComponent: LabelEditor {
            onUpdated: (emailId, accountId, labels, customLabelIds) => view.updateLabels(emailId, accountId, labels,
                                                                                         customLabelIds)
        }
    }
}
