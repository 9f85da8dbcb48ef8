import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.History

// The History tab: the bulk operations of every account, or of the one the
// sidebar chose, newest first, with Clear History for the finished ones.
Item {
    id: tab

    readonly property HistoryViewModel model: historyModel

    onVisibleChanged: {
        if (visible)
            historyModel.shown();
    }
    Component.onCompleted: {
        if (visible)
            historyModel.shown();
    }

    HistoryViewModel {
        id: historyModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 12

            Label {
                Layout.fillWidth: true
                // The tab's own name: the page is where the tab leads.
                text: qsTr("History")
                font: Theme.title2
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            Button {
                visible: historyModel.hasTerminalOperations
                flat: true
                text: qsTr("Clear History")
                font: Theme.body
                palette.buttonText: Theme.readableOn(Theme.blue, Theme.windowBackground)
                Accessible.name: text
                onClicked: historyModel.clearHistory()
            }
        }
        EmptyState {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: historyModel.isEmpty
            symbolName: "clock.arrow.circlepath"
            title: qsTr("No Operations")
            titleFont: Theme.title3
            titleColor: Theme.secondaryText
            message: qsTr("Bulk operations like archive, delete, and mark read will appear here.")
        }
        ListView {
            id: list
            objectName: "historyList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !historyModel.isEmpty
            clip: true
            model: historyModel.operations
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Bulk Operations")
            ScrollBar.vertical: ScrollBar {}

            delegate: HistoryRow {
                width: ListView.view.width
                onResumeRequested: id => historyModel.resume(id)
            }
        }
    }
}
