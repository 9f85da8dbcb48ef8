import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Editors

// "Move to Category": the categories in their stored order, the message's
// own marked. A choice goes to `selected` before the picker closes; Cancel
// and Escape close it and choose nothing.
Dialog {
    id: picker

    signal selected(string category)

    // Opens the picker over the categories as they are now, marking the one
    // named `currentCategory` (none for a selection of several messages).
    function openFor(currentCategory) {
        pickerModel.reload(currentCategory ?? "");
        open();
    }

    objectName: "categoryPicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(300 * Theme.textScale, parent ? parent.width - 32 : 300)
    height: Math.min(400 * Theme.textScale, parent ? parent.height - 32 : 400)
    modal: true
    Overlay.modal: ModalDim {}
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    font: Theme.body
    title: qsTr("Move to Category")
    header: null

    CategoryPickerModel {
        id: pickerModel
        onSelected: category => {
            picker.selected(category);
            picker.close();
        }
    }

    contentItem: ColumnLayout {
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: picker.title
            textFormat: Text.PlainText
            font: Theme.headline
        }
        ListView {
            id: rows

            objectName: "categoryRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            leftMargin: 16
            rightMargin: 16
            model: pickerModel
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: picker.title
            ScrollBar.vertical: ScrollBar {}

            delegate: ItemDelegate {
                id: row

                required property int index
                required property string name
                required property color categoryColor
                required property bool isCurrent

                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                padding: 10
                font: Theme.body
                text: name
                Accessible.name: name
                Accessible.checkable: true
                Accessible.checked: isCurrent
                onClicked: pickerModel.choose(index)

                background: Rectangle {
                    radius: 8
                    color: row.hovered || row.visualFocus ? Theme.hoverFill : Theme.controlBackground
                    border.width: row.isCurrent ? 1 : 0
                    border.color: Theme.accent
                }
                contentItem: RowLayout {
                    spacing: 8

                    Rectangle {
                        implicitWidth: 12
                        implicitHeight: 12
                        radius: 6
                        color: row.categoryColor
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        font: row.font
                        elide: Text.ElideRight
                    }
                    Symbol {
                        visible: row.isCurrent
                        symbolName: "checkmark"
                        pointSize: Theme.body.pixelSize
                        tint: Theme.accent
                    }
                }
            }
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            text: qsTr("Cancel")
            Accessible.name: text
            onClicked: picker.close()
        }
    }
}
