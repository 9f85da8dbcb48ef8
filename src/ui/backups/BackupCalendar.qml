import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Backups

// The backups of one month on a grid of six weeks from a Sunday; a tap on a
// day with backups selects its newest.
ColumnLayout {
    id: calendar

    required property BackupCalendarModel model

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 4

        ToolButton {
            display: AbstractButton.IconOnly
            icon.source: Icons.source("chevron.left")
            text: qsTr("Previous month")
            Accessible.name: text
            ToolTip.text: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: calendar.model.previousMonth()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: calendar.model.monthTitle
            textFormat: Text.PlainText
            font: Theme.headline
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
        }
        ToolButton {
            display: AbstractButton.IconOnly
            icon.source: Icons.source("chevron.right")
            text: qsTr("Next month")
            Accessible.name: text
            ToolTip.text: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: calendar.model.nextMonth()
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 7
        rowSpacing: 4
        columnSpacing: 4

        Repeater {
            model: calendar.model.weekdaySymbols
            delegate: Label {
                id: weekday
                required property string modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                horizontalAlignment: Text.AlignHCenter
                // The first letter in a column too narrow for the short name.
                text: shortName.width <= width ? modelData : modelData.charAt(0)
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                color: Theme.secondaryText

                TextMetrics {
                    id: shortName
                    font: weekday.font
                    text: weekday.modelData
                }
            }
        }
        Repeater {
            model: calendar.model
            delegate: CalendarDayCell {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumWidth: 10
                onTapped: index => calendar.model.tap(index)
            }
        }
    }
}
