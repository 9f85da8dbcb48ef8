import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.Search

// The hits: how many, whether they refine an earlier search and whether the
// search had to leave messages out, "Refine",
// the "Recategorize All" menu, and one row per hit.
ColumnLayout {
    id: list

    required property EmailSearchViewModel search
    readonly property bool popupOpen: categoryMenu.opened

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 24
        color: Theme.controlBackground

        RowLayout {
            id: headerRow
            anchors {
                fill: parent
                margins: 12
            }
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Label {
                    objectName: "resultCount"
                    Layout.fillWidth: true
                    text: list.search.resultCountText
                    textFormat: Text.PlainText
                    font: Theme.headline
                    color: Theme.secondaryText
                }
                Label {
                    Layout.fillWidth: true
                    objectName: "refinedNote"
                    visible: list.search.resultsRefined
                    text: qsTr("Refined from previous search")
                    font: Theme.caption
                    color: ReadableColors.textOn(Theme.orange, Theme.controlBackground)
                }
                // A search cut to the model's context says how far it went.
                Label {
                    objectName: "searchCoverage"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: list.search.coverageText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: ReadableColors.textOn(Theme.orange, Theme.controlBackground)
                    wrapMode: Text.WordWrap
                }
            }
            Button {
                objectName: "refineButton"
                text: qsTr("Refine")
                icon.source: Icons.source("arrow.triangle.branch")
                Accessible.name: text
                ToolTip.text: qsTr("Send a follow-up query to refine these results")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: list.search.refine()
            }
            Button {
                id: recategorizeButton

                objectName: "recategorizeAllButton"
                text: qsTr("Recategorize All")
                icon.source: Icons.source("tag")
                Accessible.name: text
                ToolTip.text: qsTr("Apply a category to all search results")
                ToolTip.visible: hovered && !categoryMenu.opened
                ToolTip.delay: 600
                onClicked: categoryMenu.opened ? categoryMenu.close() : categoryMenu.open()

                EdgedMenu {
                    id: categoryMenu

                    objectName: "recategorizeMenu"
                    y: recategorizeButton.height

                    Repeater {
                        model: list.search.categories

                        MenuItem {
                            id: entry

                            required property var modelData

                            text: modelData.name
                            font: Theme.body
                            Accessible.name: text
                            onTriggered: list.search.chooseCategory(modelData.id)
                            contentItem: RowLayout {
                                spacing: 8

                                Rectangle {
                                    implicitWidth: 8
                                    implicitHeight: 8
                                    radius: 4
                                    color: entry.modelData.color
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: entry.text
                                    textFormat: Text.PlainText
                                    font: entry.font
                                    elide: Text.ElideRight
                                }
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
    ListView {
        id: rows

        objectName: "searchResultsView"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: list.search.results
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Search results")

        delegate: Column {
            id: entry

            required property int index
            required property string emailId
            required property string sender
            required property string scoreText
            required property string dateText
            required property string subject
            required property bool hasPreview
            required property string preview
            required property bool hasChip
            required property string chipName
            required property color chipColor

            width: ListView.view.width

            SearchResultRow {
                width: parent.width
                index: entry.index
                emailId: entry.emailId
                sender: entry.sender
                scoreText: entry.scoreText
                dateText: entry.dateText
                subject: entry.subject
                hasPreview: entry.hasPreview
                preview: entry.preview
                hasChip: entry.hasChip
                chipName: entry.chipName
                chipColor: entry.chipColor
                onActivated: row => list.search.openResult(row)
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
        }
    }
}
