import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading

// The Quick Look preview: the message's header, the phishing warning when the
// check rated it high, and its text, cleaned of markup, with the keys of the
// list that opened it.
Rectangle {
    id: preview

    color: Theme.windowBackground

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: Theme.controlBackground

            ColumnLayout {
                id: header

                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                SubjectHeading {
                    Layout.fillWidth: true
                    text: QuickLookService.subject
                }
                SenderRow {
                    Layout.fillWidth: true
                    name: QuickLookService.senderName
                    addressText: QuickLookService.senderAddressText
                    whole: QuickLookService.senderWhole
                }
                HeaderRow {
                    Layout.fillWidth: true
                    visible: QuickLookService.dateText !== ""
                    caption: qsTr("Date:")

                    SelectableText {
                        text: QuickLookService.dateText
                        font: Theme.subheadline
                        wrapMode: TextEdit.NoWrap
                    }
                }
                HeaderRow {
                    Layout.fillWidth: true
                    visible: QuickLookService.hasCategory
                    caption: qsTr("Category:")
                    captionTopPadding: 2

                    TagChip {
                        text: QuickLookService.category
                        chipColor: QuickLookService.categoryColor
                        font: Theme.subheadline
                    }
                }
            }
        }
        Divider {}
        PhishingBanner {
            objectName: "quickLookPhishingWarning"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: QuickLookService.showsPhishingWarning
            findings: QuickLookService.phishingSignals
        }
        ScrollView {
            id: bodyScroll

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            SelectableText {
                objectName: "quickLookBody"
                width: bodyScroll.availableWidth
                padding: 16
                text: QuickLookService.bodyText !== "" ? QuickLookService.bodyText
                                                        : qsTr("No message content available")
                font.family: Theme.body.family
                font.pixelSize: Theme.body.pixelSize
                font.italic: QuickLookService.bodyText === ""
                color: QuickLookService.bodyText === "" ? Theme.secondaryText : Theme.primaryText
            }
        }
        Divider {}
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 16
            color: Theme.controlBackground

            Label {
                id: footer

                anchors.centerIn: parent
                text: qsTr("Press Return to open  |  Escape to close")
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
}
