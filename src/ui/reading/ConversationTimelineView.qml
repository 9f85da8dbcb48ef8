import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading

// The Activity tab: the message's thread as a timeline, oldest first, with
// the message itself marked.
Item {
    id: view

    property string emailId
    property string accountId

    function kindColor(kind) {
        switch (kind) {
        case "sentReply":
            return Theme.blue;
        case "sentForward":
            return "#af52de";
        default:
            return Theme.gray;
        }
    }

    ConversationTimelineModel {
        id: timeline

        emailId: view.emailId
        accountId: view.accountId
    }

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 60
        visible: timeline.isLoading || timeline.count === 0
        spacing: 12

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: timeline.isLoading
            running: visible
        }
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            visible: !timeline.isLoading
            symbolName: "bubble.left.and.bubble.right"
            pointSize: 32
            tint: Theme.secondaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: timeline.isLoading ? qsTr("Loading conversation...") : qsTr("No conversation history")
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: Theme.secondaryText
        }
    }

    ListView {
        id: list

        objectName: "timeline"
        anchors.fill: parent
        anchors.margins: 16
        visible: !timeline.isLoading && timeline.count > 0
        clip: true
        model: timeline
        ScrollBar.vertical: ScrollBar {}

        delegate: RowLayout {
            id: row

            required property string kind
            required property string symbol
            required property string participant
            required property string dateText
            required property string subject
            required property string snippet
            required property bool isCurrent
            required property bool isLast

            width: ListView.view.width
            spacing: 12

            // The marker: a dot, and a line down to the next one.
            Item {
                Layout.preferredWidth: 10
                Layout.fillHeight: true

                Rectangle {
                    y: 6
                    width: 10
                    height: 10
                    radius: 5
                    color: view.kindColor(row.kind)
                }
                Rectangle {
                    visible: !row.isLast
                    x: 4
                    y: 16
                    width: 2
                    height: parent.height - 16
                    color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.3)
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + (row.isLast ? 0 : 8)

                Rectangle {
                    id: card

                    width: parent.width
                    implicitHeight: cardColumn.implicitHeight + 20
                    radius: 8
                    color: row.isCurrent ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                         : Theme.controlBackground
                    border.width: 1
                    border.color: row.isCurrent ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
                                                : "transparent"

                    ColumnLayout {
                        id: cardColumn

                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 4

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6

                            Symbol {
                                symbolName: row.symbol
                                pointSize: 11
                                tint: view.kindColor(row.kind)
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.participant
                                textFormat: Text.PlainText
                                font.family: Theme.subheadline.family
                                font.pixelSize: Theme.subheadline.pixelSize
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                            Label {
                                text: row.dateText
                                textFormat: Text.PlainText
                                font: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.subject
                            textFormat: Text.PlainText
                            font: Theme.subheadline
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.snippet
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: Theme.secondaryText
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                            maximumLineCount: 2
                        }
                    }
                }
            }
        }
    }
}
