import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors
import Quillmarsh.Search

// The query field with its search and clear buttons, and below it the scope
// picker (for a fresh search) and the count of the chain's queries.
Rectangle {
    id: header

    required property EmailSearchViewModel search
    readonly property alias queryField: queryField
    readonly property bool popupOpen: scopePicker.popup.opened

    implicitHeight: column.implicitHeight + 24
    color: Theme.controlBackground

    ColumnLayout {
        id: column
        anchors {
            fill: parent
            margins: 12
        }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Symbol {
                symbolName: header.search.isFollowUp ? "arrow.turn.down.right" : "sparkles"
                pointSize: Theme.title3.pixelSize
                tint: header.search.isFollowUp ? Theme.orange : Theme.blue
            }
            TextField {
                id: queryField

                objectName: "searchQueryField"
                Layout.fillWidth: true
                font: Theme.body
                text: header.search.searchQuery
                placeholderText: header.search.isFollowUp
                                 ? qsTr("Follow-up query to refine results...")
                                 : qsTr("Search emails naturally (e.g., 'emails from GitHub about pull requests')")
                Accessible.name: qsTr("Search query")
                onTextEdited: header.search.searchQuery = text
                onAccepted: header.search.performSearch()
            }
            Spinner {
                size: Theme.title3.pixelSize * 1.5
                visible: header.search.isSearching
                // Shown and hidden as a whole: see the search panel's spinner.
                running: true
                Accessible.name: qsTr("Searching")
            }
            ToolButton {
                objectName: "searchButton"
                visible: !header.search.isSearching
                enabled: header.search.searchQuery !== ""
                display: AbstractButton.IconOnly
                icon.source: Icons.source(header.search.isFollowUp ? "arrow.right.circle.fill" : "magnifyingglass")
                icon.width: Theme.title3.pixelSize
                icon.height: Theme.title3.pixelSize
                text: header.search.isFollowUp ? qsTr("Refine current results") : qsTr("Search emails using AI")
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: header.search.performSearch()
            }
            ToolButton {
                objectName: "clearSearchButton"
                visible: header.search.searchQuery !== ""
                display: AbstractButton.IconOnly
                icon.source: Icons.source("xmark.circle.fill")
                icon.color: Theme.secondaryText
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                text: qsTr("Clear search")
                Accessible.name: text
                ToolTip.text: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: {
                    header.search.clear();
                    queryField.forceActiveFocus();
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            spacing: 16

            RowLayout {
                visible: !header.search.isFollowUp
                spacing: 8

                Label {
                    text: qsTr("Search:")
                    font: Theme.caption
                    color: Theme.secondaryText
                }
                PlainComboBox {
                    id: scopePicker

                    objectName: "scopePicker"
                    font: Theme.caption
                    model: header.search.scopeTexts
                    currentIndex: header.search.scopeIndex
                    implicitContentWidthPolicy: ComboBox.WidestText
                    Accessible.name: qsTr("Search scope")
                    onActivated: index => header.search.scopeIndex = index
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: scopePicker.implicitHeight
            }
            Rectangle {
                visible: header.search.queryCount > 0
                implicitWidth: badge.implicitWidth + 16
                implicitHeight: badge.implicitHeight + 8
                radius: 4
                color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)
                Accessible.role: Accessible.StaticText
                Accessible.name: header.search.queryCountText

                RowLayout {
                    id: badge
                    anchors.centerIn: parent
                    spacing: 4

                    Symbol {
                        symbolName: "bubble.left.and.bubble.right"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.secondaryText
                    }
                    Label {
                        text: header.search.queryCountText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
            Button {
                objectName: "resetSearchButton"
                visible: header.search.queryCount > 0
                flat: true
                text: qsTr("Reset")
                font: Theme.caption
                palette.buttonText: ReadableColors.textOn(Theme.orange, Theme.controlBackground)
                Accessible.name: text
                onClicked: {
                    header.search.resetSearch();
                    queryField.forceActiveFocus();
                }
            }
        }
    }
}
