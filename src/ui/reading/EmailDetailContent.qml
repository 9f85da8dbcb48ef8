import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading

// One message: its subject, a header card, the remote-image banner and the
// body, and, when the message belongs to a conversation, an Activity tab with
// the conversation's timeline.
Item {
    id: pane

    property string emailId
    property string accountId
    readonly property EmailDetailModel detail: detailModel

    EmailDetailModel {
        id: detailModel

        emailId: pane.emailId
        accountId: pane.accountId
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChoiceBar {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            visible: detailModel.showActivityTab

            Repeater {
                model: [
                    { title: qsTr("Message"), tab: EmailDetailModel.Message },
                    { title: qsTr("Activity"), tab: EmailDetailModel.Activity }
                ]

                TabButton {
                    id: tab

                    required property var modelData

                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    checkable: false
                    checked: detailModel.selectedTab === modelData.tab
                    text: modelData.title
                    font: Theme.body
                    Accessible.name: text
                    contentItem: PlainIconLabel {
                        control: tab
                        color: Theme.primaryText
                    }
                    background: ChoiceBackground {
                        control: tab
                    }
                    onClicked: detailModel.selectedTab = modelData.tab
                }
            }
        }
        Divider {
            visible: detailModel.showActivityTab
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: detailModel.showActivityTab && detailModel.selectedTab === EmailDetailModel.Activity
            visible: active

            sourceComponent: ConversationTimelineView {
                emailId: pane.emailId
                accountId: pane.accountId
            }
        }
        MessageTab {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !(detailModel.showActivityTab && detailModel.selectedTab === EmailDetailModel.Activity)
            detail: detailModel
        }
    }
}
