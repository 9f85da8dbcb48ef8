import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading

// The message itself, scrolled as one: subject, the phishing warning, header
// card, the banner of blocked images, and the body as HTML, as plain text or
// as its absence.
Flickable {
    id: messageTab

    required property EmailDetailModel detail

    objectName: "messageScroll"
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: messageTab.contentHeight > messageTab.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    // A page taller than a screenful scrolls inside its view.
    Binding {
        target: messageTab.detail
        property: "maximumHtmlHeight"
        value: messageTab.height - 32
    }

    ColumnLayout {
        id: column

        x: 16
        y: 16
        width: messageTab.width - 32
        spacing: 20

        SubjectHeading {
            Layout.fillWidth: true
            text: messageTab.detail.subject
        }
        PhishingBanner {
            objectName: "phishingWarning"
            Layout.fillWidth: true
            visible: messageTab.detail.showsPhishingWarning
            findings: messageTab.detail.phishingSignals
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            radius: 8
            color: Theme.controlBackground

            ColumnLayout {
                id: header

                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                SenderRow {
                    Layout.fillWidth: true
                    name: messageTab.detail.senderName
                    addressText: messageTab.detail.senderAddressText
                    whole: messageTab.detail.senderWhole
                }
                RecipientFlowView {
                    Layout.fillWidth: true
                    caption: qsTr("To:")
                    recipients: messageTab.detail.to
                }
                RecipientFlowView {
                    Layout.fillWidth: true
                    visible: messageTab.detail.cc.length > 0
                    caption: qsTr("CC:")
                    recipients: messageTab.detail.cc
                }
                HeaderRow {
                    Layout.fillWidth: true
                    visible: messageTab.detail.dateText !== ""
                    caption: qsTr("Date:")

                    SelectableText {
                        text: messageTab.detail.dateText
                        font: Theme.subheadline
                        wrapMode: TextEdit.NoWrap
                    }
                }
                HeaderRow {
                    Layout.fillWidth: true
                    visible: messageTab.detail.hasCategory
                    caption: qsTr("Category:")
                    captionTopPadding: 2

                    TagChip {
                        text: messageTab.detail.category
                        chipColor: messageTab.detail.categoryColor
                        font: Theme.subheadline
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: messageTab.detail.hasLabels
                    spacing: 6

                    HeaderRow {
                        Layout.fillWidth: true
                        caption: qsTr("Labels:")
                    }
                    FlowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        Repeater {
                            model: messageTab.detail.labelChips

                            TagChip {
                                required property var modelData

                                symbolName: modelData.symbol
                                text: modelData.text
                                chipColor: modelData.color
                            }
                        }
                    }
                }
            }
        }
        Divider {}
        RemoteImagesBanner {
            Layout.fillWidth: true
            visible: messageTab.detail.showImagesBanner
            showsAlwaysAllow: messageTab.detail.showsAlwaysAllow
            alwaysAllowTooltip: messageTab.detail.alwaysAllowTooltip
            onDisplayImages: messageTab.detail.displayImages()
            onAlwaysAllow: messageTab.detail.trustSender()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: qsTr("Message")
                font.family: Theme.headline.family
                font.pixelSize: Theme.headline.pixelSize
                font.weight: Font.DemiBold
            }
            Rectangle {
                Layout.fillWidth: true
                visible: messageTab.detail.bodyKind === EmailDetailModel.Empty
                implicitHeight: emptyText.implicitHeight + 32
                radius: 8
                color: Theme.controlBackground

                Label {
                    id: emptyText

                    anchors.fill: parent
                    anchors.margins: 16
                    text: qsTr("No message content available")
                    font.family: Theme.body.family
                    font.pixelSize: Theme.body.pixelSize
                    font.italic: true
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: messageTab.detail.readerNotice
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
            }
            Rectangle {
                Layout.fillWidth: true
                visible: messageTab.detail.bodyKind === EmailDetailModel.Plain
                implicitHeight: Math.max(200, plainText.implicitHeight + 32)
                radius: 8
                color: Theme.controlBackground

                SelectableText {
                    id: plainText

                    objectName: "plainBody"
                    anchors.fill: parent
                    anchors.margins: 16
                    text: messageTab.detail.bodyKind === EmailDetailModel.Plain ? messageTab.detail.content : ""
                }
            }
            Rectangle {
                Layout.fillWidth: true
                visible: messageTab.detail.bodyKind === EmailDetailModel.Html
                implicitHeight: messageTab.detail.htmlFrameHeight + 2
                radius: 8
                color: "white"
                border.width: 1
                border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
                clip: true

                Behavior on implicitHeight {
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.OutQuad
                    }
                }

                Loader {
                    id: htmlLoader

                    anchors.fill: parent
                    anchors.margins: 1
                    active: messageTab.detail.bodyKind === EmailDetailModel.Html
                    sourceComponent: htmlView
                }
            }
        }
    }

    Component {
        id: htmlView

        HtmlMessageView {
            htmlContent: messageTab.detail.content
            imagesEnabled: messageTab.detail.imagesEnabled
            scrollTarget: messageTab
            onImageBlockDetected: hasRemoteImages => messageTab.detail.imageBlockDetected(hasRemoteImages)
            onHeightReported: height => messageTab.detail.heightReported(height)
        }
    }

    // Another message gets a view of its own, whose first answer about
    // remote images is heard whatever the last message's was: Previous,
    // Next and the step after an archive show the banner again.
    Connections {
        target: messageTab.detail
        function onKeyChanged() {
            if (!htmlLoader.active)
                return;
            htmlLoader.sourceComponent = undefined;
            htmlLoader.sourceComponent = htmlView;
        }
    }
}
