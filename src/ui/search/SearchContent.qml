import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.Search

// What the search window shows under its header: the error, the search
// under way, the hits, a search that found nothing, or the invitation, in
// the order of EmailSearchViewModel.Content.
StackLayout {
    id: content

    required property EmailSearchViewModel search
    readonly property bool popupOpen: resultsList.popupOpen

    currentIndex: search.content

    SearchPanel {
        objectName: "searchErrorPanel"
        symbolName: "exclamationmark.triangle"
        symbolTint: Theme.orange
        title: qsTr("Search Error")
        message: content.search.errorMessage

        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Try Again")
            highlighted: true
            Accessible.name: text
            onClicked: content.search.tryAgain()
        }
    }
    Item {
        objectName: "searchingPanel"

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 80)
            spacing: 16

            // Always running: the page shows only while a search runs, and a
            // Fusion spinner started after it was built can stay hidden.
            BusyIndicator {
                objectName: "searchSpinner"
                Layout.alignment: Qt.AlignHCenter
                running: true
                Accessible.name: qsTr("Searching")
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Searching with AI...")
                font: Theme.body
                color: Theme.secondaryText
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Analyzing email content for relevance")
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
    SearchResultsList {
        id: resultsList
        search: content.search
    }
    SearchPanel {
        objectName: "noResultsPanel"
        symbolName: "magnifyingglass"
        title: qsTr("No matching emails found")
        message: qsTr("Try rephrasing your search or using different keywords")

        Label {
            objectName: "noResultsCoverage"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: content.search.coverageText
            textFormat: Text.PlainText
            font: Theme.caption
            color: ReadableColors.textOn(Theme.orange, Theme.windowBackground)
        }
    }
    SearchPanel {
        objectName: "searchEmptyPanel"
        symbolName: "sparkles.rectangle.stack"
        title: qsTr("AI Email Search")
        titleFont: Theme.title2
        message: qsTr("Search your emails using natural language")

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: examples.implicitWidth + 32
            implicitHeight: examples.implicitHeight + 32
            radius: 8
            color: Theme.controlBackground

            ColumnLayout {
                id: examples
                anchors.centerIn: parent
                spacing: 8

                Label {
                    text: qsTr("Try queries like:")
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                Repeater {
                    model: [
                        qsTr("emails from GitHub about pull requests"),
                        qsTr("financial emails from last week"),
                        qsTr("urgent messages I haven't responded to"),
                        qsTr("newsletters about crypto or blockchain")
                    ]
                    RowLayout {
                        required property string modelData

                        spacing: 8

                        Symbol {
                            symbolName: "lightbulb"
                            pointSize: Theme.caption.pixelSize
                            tint: "#e6a700"
                        }
                        Label {
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
