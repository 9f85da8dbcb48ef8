import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Newsletters

// The Manage mode: the newsletter senders found in the stored mail, with a
// search, six orders, the scan, and per sender the search for its
// unsubscribe link. Each showing starts with an empty search and "Most
// Emails", and scans by itself when there is mail but no known sender.
Item {
    id: view

    readonly property NewsletterManagementModel model: manage

    onVisibleChanged: {
        if (visible)
            manage.shown();
    }
    Component.onCompleted: {
        if (visible)
            manage.shown();
    }

    NewsletterManagementModel {
        id: manage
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
                        visible: manage.hasSenders
                        Layout.fillWidth: true
                        Layout.maximumWidth: Math.round(360 * Theme.textScale)
                        placeholderText: qsTr("Search newsletters...")
                        text: manage.searchText
                        onEdited: text => manage.searchText = text
                    }
                    PlainComboBox {
                        objectName: "senderSortPicker"
                        visible: manage.hasSenders
                        Layout.preferredWidth: Math.round(150 * Theme.textScale)
                        font: Theme.body
                        model: manage.sortOrderLabels
                        currentIndex: manage.sortOrderIndex
                        onActivated: index => manage.sortOrderIndex = index
                        Accessible.name: qsTr("Sort")
                        ToolTip.text: qsTr("Sort")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: manage.isScanning
                        spacing: 6

                        Spinner {
                            size: Theme.body.pixelSize * 1.4
                            running: manage.isScanning
                        }
                        Label {
                            text: qsTr("Scanning...")
                            font: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    Button {
                        visible: !manage.isScanning
                        enabled: manage.hasEmails
                        highlighted: true
                        font: Theme.body
                        icon.source: Icons.source("arrow.triangle.2.circlepath")
                        icon.width: font.pixelSize
                        icon.height: font.pixelSize
                        text: qsTr("Scan for Newsletters")
                        Accessible.name: text
                        onClicked: manage.scanForNewsletters()
                    }
                }
                RowLayout {
                    visible: manage.hasSenders
                    spacing: 4

                    Symbol {
                        symbolName: "info.circle"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.blue
                    }
                    Label {
                        objectName: "senderInfoLine"
                        Layout.fillWidth: true
                        text: manage.infoText
                        textFormat: Text.PlainText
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
            objectName: "newsletterSenderList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: manage.hasSenders
            clip: true
            model: manage
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Newsletter senders")
            ScrollBar.vertical: ScrollBar {}

            delegate: NewsletterSenderRow {
                width: ListView.view.width
                onFindLinkRequested: address => manage.findUnsubscribeLink(address)
                onOpenLinkRequested: address => manage.openUnsubscribeLink(address)
                onCopyLinkRequested: address => manage.copyUnsubscribeLink(address)
                onMarkPreferredRequested: address => manage.addToPreferred(address)
                onMarkUnsubscribedRequested: address => manage.markUnsubscribed(address)
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !manage.hasSenders

            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width
                spacing: 16

                EmptyState {
                    Layout.fillWidth: true
                    symbolName: manage.emptySymbol
                    title: manage.emptyTitle
                    message: manage.emptyMessage
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    visible: manage.hasEmails && !manage.isScanning
                    highlighted: true
                    font: Theme.body
                    padding: 10
                    icon.source: Icons.source("arrow.triangle.2.circlepath")
                    icon.width: font.pixelSize
                    icon.height: font.pixelSize
                    text: qsTr("Scan for Newsletters")
                    Accessible.name: text
                    onClicked: manage.scanForNewsletters()
                }
            }
        }
    }
}
