import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Newsletters

// The Senders mode: the senders the user keeps receiving, newest first, with
// a search over name, address and note, Add Sender, and per sender its note
// and removal (also Delete on the current row). Each showing starts with an
// empty search and no sheet open.
Item {
    id: view

    readonly property PreferredSendersModel model: preferred

    PreferredSendersModel {
        id: preferred
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 16
            color: Theme.controlBackground

            ColumnLayout {
                id: header

                anchors {
                    left: parent.left
                    right: parent.right
                    verticalCenter: parent.verticalCenter
                    leftMargin: 20
                    rightMargin: 20
                }
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    SenderSearchField {
                        visible: preferred.showsSearch
                        Layout.fillWidth: true
                        Layout.maximumWidth: Math.round(360 * Theme.textScale)
                        placeholderText: qsTr("Search preferred senders...")
                        text: preferred.searchText
                        onEdited: text => preferred.searchText = text
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Button {
                        highlighted: true
                        font: Theme.body
                        icon.source: Icons.source("plus.circle.fill")
                        icon.width: font.pixelSize
                        icon.height: font.pixelSize
                        text: qsTr("Add Sender")
                        Accessible.name: text
                        onClicked: preferred.showingAddSender = true
                    }
                }
                RowLayout {
                    visible: preferred.hasSenders
                    spacing: 4

                    Symbol {
                        symbolName: "info.circle"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.blue
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("These senders will NOT appear in unsubscribe suggestions")
                        font: Theme.caption
                        color: Theme.secondaryText
                        elide: Text.ElideRight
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
            id: list

            objectName: "preferredSenderList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !preferred.isEmpty
            clip: true
            model: preferred
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Preferred senders")
            ScrollBar.vertical: ScrollBar {}
            Keys.onDeletePressed: {
                if (currentIndex >= 0)
                    preferred.removeShownRows([currentIndex]);
            }

            delegate: PreferredSenderRow {
                width: ListView.view.width
                isCurrent: ListView.isCurrentItem
                onClicked: {
                    list.currentIndex = index;
                    list.forceActiveFocus();
                }
                onEditNoteRequested: id => preferred.editNote(id)
                onRemoveRequested: id => preferred.removeSender(id)
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: preferred.isEmpty

            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                spacing: 16

                EmptyState {
                    Layout.fillWidth: true
                    symbolName: "star.circle"
                    title: preferred.emptyTitle
                    message: preferred.emptyMessage
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    visible: preferred.searchText === ""
                    highlighted: true
                    font: Theme.body
                    padding: 10
                    icon.source: Icons.source("plus.circle.fill")
                    icon.width: font.pixelSize
                    icon.height: font.pixelSize
                    text: qsTr("Add Your First Sender")
                    Accessible.name: text
                    onClicked: preferred.showingAddSender = true
                }
            }
        }
    }

    AddPreferredSenderSheet {
        senders: preferred
    }
    EditNoteSheet {
        senders: preferred
    }
}
