import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// The tab before any account is connected.
Item {
    id: welcome

    signal addAccount()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, welcome.width - 48)
        spacing: 20

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            symbolName: "envelope.badge"
            pointSize: 60 * Theme.textScale
            tint: Theme.accent
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: welcome.width - 48
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Welcome to Quillmarsh")
            font.pixelSize: Theme.largeTitle.pixelSize
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: welcome.width - 48
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Add an email account to get started")
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            padding: 12
            icon.source: Icons.source("plus.circle.fill")
            icon.width: Theme.headline.pixelSize
            icon.height: Theme.headline.pixelSize
            text: qsTr("Add Account")
            font: Theme.headline
            Accessible.name: text
            onClicked: welcome.addAccount()
        }
    }
}
