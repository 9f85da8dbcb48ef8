import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One newsletter sender: the state of its unsubscribe link as an icon, who
// it is, how much mail and how recent, and what can be done now. A right
// click offers copying a found link, keeping the sender, and marking it as
// unsubscribed.
Item {
    id: row

    required property string senderId
    required property string senderAddress
    required property string displayName
    required property string emailCountText
    required property string lastEmailText
    required property string resultState
    required property string statusSymbol
    required property string statusTone

    signal findLinkRequested(string senderAddress)
    signal openLinkRequested(string senderAddress)
    signal copyLinkRequested(string senderAddress)
    signal markPreferredRequested(string senderAddress)
    signal markUnsubscribedRequested(string senderAddress)

    function toneColor(tone) {
        switch (tone) {
        case "green": return Theme.green;
        case "yellow": return "#e6b800";
        case "orange": return Theme.orange;
        case "red": return Theme.red;
        case "blue": return Theme.blue;
        case "secondary": return Theme.secondaryText;
        default: return Theme.primaryText;
        }
    }

    implicitHeight: content.implicitHeight + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName + ", " + emailCountText + ", " + lastEmailText

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    RowLayout {
        id: content

        anchors {
            left: parent.left
            right: parent.right
            verticalCenter: parent.verticalCenter
            leftMargin: 20
            rightMargin: 20
        }
        spacing: 10

        Symbol {
            Layout.alignment: Qt.AlignTop
            symbolName: row.statusSymbol
            pointSize: Theme.title3.pixelSize
            tint: row.toneColor(row.statusTone)
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Label {
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                font: Theme.headline
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: row.senderAddress
                textFormat: Text.PlainText
                font: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            RowLayout {
                spacing: 12

                RowLayout {
                    spacing: 4
                    Symbol {
                        symbolName: "envelope.badge"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.secondaryText
                    }
                    Label {
                        text: row.emailCountText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                RowLayout {
                    spacing: 4
                    Symbol {
                        symbolName: "clock"
                        pointSize: Theme.caption.pixelSize
                        tint: Theme.secondaryText
                    }
                    Label {
                        text: row.lastEmailText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            spacing: 8

            // found: open the link, or say it is done.
            Button {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "found"
                highlighted: true
                font: Theme.callout
                icon.source: Icons.source("arrow.up.right.square")
                icon.width: font.pixelSize
                icon.height: font.pixelSize
                text: qsTr("Unsubscribe")
                Accessible.name: text
                onClicked: row.openLinkRequested(row.senderAddress)
            }
            Button {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "found"
                font: Theme.caption
                padding: 4
                text: qsTr("Mark as Done")
                Accessible.name: text
                onClicked: row.markUnsubscribedRequested(row.senderAddress)
            }
            // notFound: search again.
            Button {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "notFound"
                font: Theme.callout
                icon.source: Icons.source("arrow.triangle.2.circlepath")
                icon.width: font.pixelSize
                icon.height: font.pixelSize
                text: qsTr("Try Again")
                Accessible.name: text
                onClicked: row.findLinkRequested(row.senderAddress)
            }
            Label {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "notFound"
                text: qsTr("Manual unsubscribe needed")
                font: Theme.caption2
                color: Theme.readableOn(Theme.orange, Theme.windowBackground)
            }
            // searching: only progress.
            Spinner {
                size: Math.round(Theme.title3.pixelSize * 1.2)
                objectName: "senderSearchSpinner"
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "searching"
                running: visible
                Accessible.name: qsTr("Searching")
            }
            Label {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "searching"
                text: qsTr("Searching...")
                font: Theme.caption2
                color: Theme.secondaryText
            }
            // unsubscribed: nothing left to do.
            Symbol {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "unsubscribed"
                symbolName: "checkmark.circle.fill"
                pointSize: Theme.title2.pixelSize
                tint: Theme.green
            }
            Label {
                Layout.alignment: Qt.AlignRight
                visible: row.resultState === "unsubscribed"
                text: qsTr("Unsubscribed")
                font: Theme.caption
                color: Theme.secondaryText
            }
            // Never searched, or an outcome with nothing to act on.
            Button {
                Layout.alignment: Qt.AlignRight
                visible: ["notSearched", "multipleFound", "error"].includes(row.resultState)
                highlighted: true
                font: Theme.callout
                icon.source: Icons.source("link.circle")
                icon.width: font.pixelSize
                icon.height: font.pixelSize
                text: qsTr("Find Link")
                Accessible.name: text
                onClicked: row.findLinkRequested(row.senderAddress)
            }
        }
    }

    EdgedMenu {
        id: menu

        MenuItem {
            visible: row.resultState === "found"
            height: visible ? implicitHeight : 0
            icon.source: Icons.source("doc.on.doc")
            icon.width: font.pixelSize
            icon.height: font.pixelSize
            text: qsTr("Copy Unsubscribe Link")
            Accessible.name: text
            onTriggered: row.copyLinkRequested(row.senderAddress)
        }
        MenuSeparator {
            visible: row.resultState === "found"
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            icon.source: Icons.source("star")
            icon.width: font.pixelSize
            icon.height: font.pixelSize
            text: qsTr("Add to Preferred Senders")
            Accessible.name: text
            onTriggered: row.markPreferredRequested(row.senderAddress)
        }
        MenuItem {
            visible: row.resultState !== "unsubscribed"
            height: visible ? implicitHeight : 0
            icon.source: Icons.source("checkmark.circle")
            icon.width: font.pixelSize
            icon.height: font.pixelSize
            text: qsTr("Mark as Unsubscribed")
            Accessible.name: text
            onTriggered: row.markUnsubscribedRequested(row.senderAddress)
        }
    }
}
