import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// The concerned account's import: the percentage and its bar, the span
// imported, the days remaining and the last refresh.
Rectangle {
    id: box

    required property FetchOptionsModel options

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.05)

    ColumnLayout {
        id: content
        anchors {
            fill: parent
            margins: 12
        }
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Progress")
                font: Theme.caption
                color: Theme.secondaryText
            }
            Label {
                text: box.options.percentText
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                color: box.options.isComplete ? Theme.readableOn(Theme.green, Theme.windowBackground)
                                              : Theme.primaryText
            }
        }
        Rectangle {
            id: track
            Layout.fillWidth: true
            implicitHeight: 8
            radius: 4
            color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.2)
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTr("Import progress")

            Rectangle {
                width: track.width * Math.max(0, Math.min(1, box.options.fraction))
                height: parent.height
                radius: 4
                color: box.options.isComplete ? Theme.green : Theme.accent
            }
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            rowSpacing: 4

            Label {
                text: qsTr("Imported:")
                font: Theme.caption2
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: box.options.importedRangeText
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
                elide: Text.ElideLeft
            }
            Label {
                text: qsTr("Remaining:")
                font: Theme.caption2
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: box.options.remainingDaysText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption2
                color: box.options.isComplete ? Theme.readableOn(Theme.green, Theme.windowBackground)
                                              : Theme.secondaryText
            }
            Label {
                visible: box.options.lastRefreshedText !== ""
                text: qsTr("Last refreshed:")
                font: Theme.caption2
                color: Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                visible: box.options.lastRefreshedText !== ""
                horizontalAlignment: Text.AlignRight
                text: box.options.lastRefreshedText
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
            }
        }
    }
}
