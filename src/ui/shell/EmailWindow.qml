import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Shell

// One window per opened message: its header and its text.
ApplicationWindow {
    id: window

    required property string emailId

    title: qsTr("Email")
    width: 750
    height: 700
    visible: true
    font: Theme.body
    color: Theme.controlBackground

    onClosing: EmailWindowService.closed(emailId)

    EmailWindowModel {
        id: message
        emailId: window.emailId
    }

    TextScaleShortcuts {}

    Connections {
        target: EmailWindowService
        function onRaiseRequested(emailId) {
            if (emailId !== window.emailId)
                return;
            window.raise();
            window.requestActivate();
        }
    }

    header: Rectangle {
        visible: message.found
        implicitHeight: headerColumn.implicitHeight + 32
        color: Theme.controlBackground

        ColumnLayout {
            id: headerColumn
            anchors {
                fill: parent
                margins: 16
            }
            spacing: 6

            Label {
                Layout.fillWidth: true
                text: message.subject
                font: Theme.title3
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: message.fromText
                font: Theme.subheadline
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: message.toText !== ""
                text: qsTr("To: %1").arg(message.toText)
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            Label {
                visible: message.dateText !== ""
                text: message.dateText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        Rectangle {
            anchors {
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            height: 1
            color: Theme.separator
        }
    }

    ScrollView {
        anchors.fill: parent
        visible: message.found

        TextArea {
            readOnly: true
            text: message.bodyText
            font: Theme.body
            wrapMode: TextEdit.Wrap
            padding: 16
            background: null
            selectByMouse: true
        }
    }
}
