import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The first page of the first run: what the program promises, and the one
// way on, together in the middle of the page. Only the upper part scrolls;
// the button stays in view below it.
Item {
    id: step

    signal next()

    // Everything it holds, its scrolled part at full length: what the window
    // makes room for.
    implicitHeight: pageColumn.implicitHeight

    ColumnLayout {
        id: pageColumn

        anchors.fill: parent
        spacing: 0

        // The greeting and its button stand together in the middle of the
        // page; only where the page is too short does the greeting scroll.
        Item {
            Layout.fillHeight: true
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: greeting.implicitHeight
            Layout.maximumHeight: greeting.implicitHeight
            contentWidth: availableWidth
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: greeting
                width: scroll.availableWidth
                spacing: 24

                Item {
                    implicitHeight: 20
                }
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    symbolName: "envelope.badge.fill"
                    pointSize: 70 * Theme.textScale
                    tint: Theme.blue
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Welcome to Quillmarsh!")
                    font.pixelSize: Theme.largeTitle.pixelSize
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Privacy-First Email Categorization with Local AI")
                    font: Theme.title3
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
                // The rows start at one edge; the list as a whole is centred.
                ColumnLayout {
                    Layout.fillWidth: false
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: scroll.availableWidth - 120
                    Layout.topMargin: 8
                    spacing: 12
                    FeatureRow {
                        Layout.fillWidth: true
                        Layout.maximumWidth: scroll.availableWidth - 120
                        icon: "lock.shield.fill"
                        text: qsTr("Private local AI processing by default")
                        color: Theme.orange
                    }
                }
                Item {
                    implicitHeight: 20
                }
            }
        }
        // A large button: its label follows the text size like the rest.
        Button {
            objectName: "getStarted"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            Layout.maximumWidth: 300 * Theme.textScale
            highlighted: true
            font: Theme.body
            text: qsTr("Get Started")
            icon.source: Icons.source("arrow.right")
            icon.width: Theme.body.pixelSize
            icon.height: Theme.body.pixelSize
            LayoutMirroring.enabled: true
            leftPadding: 24 * Theme.textScale
            rightPadding: 24 * Theme.textScale
            topPadding: 10 * Theme.textScale
            bottomPadding: 10 * Theme.textScale
            Accessible.name: text
            onClicked: step.next()
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
