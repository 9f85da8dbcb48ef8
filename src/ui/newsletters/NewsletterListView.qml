import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Newsletters
import Quillmarsh.Reading

// The newsletter feed as a list: search and sort, one card per newsletter
// and the empty states. The feed holds the selection and the actions; this
// only draws them and turns keys into calls. The keys work while the list
// holds the focus, `keysEnabled` holds (the tab clears it outside the feed),
// the search field does not have the focus and no modal window is over the
// window; all but Ctrl+A need a row.
FocusScope {
    id: view

    property NewsletterFeedModel feed
    property bool keysEnabled: true
    readonly property bool keysActive: feed !== null && keysEnabled && view.activeFocus && !searchField.activeFocus
                                       && !ModalCover.covered
    readonly property bool rowKeysActive: keysActive && feed.rows.count > 0

    // A list shown anew starts newest first.
    Component.onCompleted: {
        if (feed)
            feed.resetSortOrder();
    }

    Binding {
        target: view.feed
        when: view.feed !== null
        property: "quickLookService"
        value: QuickLookService
    }
    Binding {
        target: view.feed
        when: view.feed !== null
        property: "windowService"
        value: EmailWindowService
    }
    Connections {
        target: view.feed
        function onScrollToRow(row) {
            view.scrollToRow(row);
        }
    }

    // Brings the row to the middle of the list, gliding there when it is
    // near; a far one is jumped to, where the rows between are not yet
    // measured.
    function scrollToRow(row) {
        scrollAnimation.stop();
        const from = rows.contentY;
        rows.positionViewAtIndex(row, ListView.Center);
        const to = rows.contentY;
        if (Math.abs(to - from) < 1 || Math.abs(to - from) > rows.height)
            return;
        rows.contentY = from;
        scrollAnimation.from = from;
        scrollAnimation.to = to;
        scrollAnimation.start();
    }

    NumberAnimation {
        id: scrollAnimation

        target: rows
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }

    Shortcut {
        sequence: "Up"
        enabled: view.rowKeysActive
        onActivated: view.feed.moveFocus(false, false)
    }
    Shortcut {
        sequence: "Shift+Up"
        enabled: view.rowKeysActive
        onActivated: view.feed.moveFocus(false, true)
    }
    Shortcut {
        sequence: "Down"
        enabled: view.rowKeysActive
        onActivated: view.feed.moveFocus(true, false)
    }
    Shortcut {
        sequence: "Shift+Down"
        enabled: view.rowKeysActive
        onActivated: view.feed.moveFocus(true, true)
    }
    Shortcut {
        sequence: ScreenShortcuts.deselectAll
        enabled: view.rowKeysActive
        onActivated: view.feed.clearAllSelectionState()
    }
    Shortcut {
        sequence: "Escape"
        enabled: view.rowKeysActive
        onActivated: view.feed.escapePressed()
    }
    Shortcut {
        sequence: "Space"
        enabled: view.rowKeysActive
        onActivated: view.feed.spacePressed()
    }
    Shortcut {
        sequence: "X"
        enabled: view.rowKeysActive
        onActivated: view.feed.xPressed()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.rowKeysActive
        onActivated: view.feed.returnPressed()
    }
    Shortcut {
        sequence: ScreenShortcuts.archive
        enabled: view.rowKeysActive
        onActivated: view.feed.archiveShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.editLabels
        enabled: view.rowKeysActive
        onActivated: view.feed.editLabelsShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.toggleRead
        enabled: view.rowKeysActive
        onActivated: view.feed.toggleReadShortcut()
    }
    Shortcut {
        sequence: ScreenShortcuts.selectAll
        enabled: view.keysActive
        onActivated: view.feed.selectAll()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            visible: view.feed !== null && view.feed.newsletterCount > 0
            implicitHeight: searchRow.implicitHeight + 16
            color: Theme.controlBackground

            RowLayout {
                id: searchRow

                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: searchField.implicitHeight + 12
                    radius: 6
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: Theme.separator

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 6

                        Symbol {
                            symbolName: "magnifyingglass"
                            pointSize: Theme.body.pixelSize
                            tint: Theme.secondaryText
                        }
                        TextField {
                            id: searchField

                            Layout.fillWidth: true
                            placeholderText: qsTr("Search newsletters...")
                            Accessible.name: qsTr("Search newsletters")
                            font: Theme.body
                            background: null
                            padding: 0
                            text: view.feed ? view.feed.searchText : ""
                            onTextEdited: view.feed.searchText = text
                            Keys.onEscapePressed: view.forceActiveFocus()
                        }
                        HoverActionButton {
                            visible: view.feed !== null && view.feed.searchText !== ""
                            symbolName: "xmark.circle.fill"
                            text: qsTr("Clear search")
                            onClicked: view.feed.searchText = ""
                        }
                    }
                }
                PlainComboBox {
                    id: sortPicker

                    Layout.preferredWidth: Math.round(130 * Theme.textScale)
                    font: Theme.body
                    model: view.feed ? view.feed.sortTitles : []
                    currentIndex: view.feed ? view.feed.sortOrder : 0
                    onActivated: index => view.feed.sortOrder = index
                    Accessible.name: qsTr("Sort")
                    ToolTip.text: qsTr("Sort")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: view.feed !== null && view.feed.newsletterCount > 0
            implicitHeight: 1
            color: Theme.separator
        }
        EmptyState {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.feed === null || (view.feed.rows.count === 0 && !view.feed.reading)
            symbolName: view.feed ? view.feed.emptySymbol : "newspaper"
            title: view.feed ? view.feed.emptyTitle : ""
            message: view.feed ? view.feed.emptyMessage : ""
        }
        ListView {
            id: rows

            objectName: "newsletterRows"
            Accessible.name: qsTr("Newsletter feed")
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.feed !== null && view.feed.rows.count > 0
            focus: true
            clip: true
            spacing: Math.round(8 * Theme.spacingScale)
            topMargin: Math.round(16 * Theme.spacingScale)
            bottomMargin: topMargin
            activeFocusOnTab: true
            model: view.feed ? view.feed.rows : null
            reuseItems: true
            // The focused card is the current one, which holds the keyboard
            // focus a screen reader follows; only the list's keys move it.
            keyNavigationEnabled: false
            currentIndex: view.feed ? view.feed.focusedRow : -1
            ScrollBar.vertical: ScrollBar {}

            delegate: EmailCard {
                x: Math.round(16 * Theme.spacingScale)
                width: ListView.view.width - 2 * x
                list: view.feed
                isNewsletter: true
                ListView.onPooled: cancelPendingSelection()
            }
            TapHandler {
                onTapped: view.forceActiveFocus()
            }
        }
    }
}
