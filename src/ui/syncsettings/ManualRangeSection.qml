import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.SyncSettings

// The window of the manual sync run, chosen here in manual mode.
ColumnLayout {
    id: section

    required property FetchOptionsModel options
    readonly property bool isManual: options.importMode === FetchOptionsModel.Manual

    spacing: 12

    RowLayout {
        spacing: 8
        Label {
            text: qsTr("Manual Date Range")
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Label {
            visible: !section.isManual
            text: qsTr("(using Smart Import)")
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 16
        opacity: section.isManual ? 1.0 : 0.5

        ColumnLayout {
            spacing: 4
            Label {
                text: qsTr("From:")
                font: Theme.caption
                color: Theme.secondaryText
            }
            DateField {
                enabled: section.isManual
                date: section.options.startDate
                help: qsTr("Start date for email fetch range")
                Accessible.name: qsTr("From:")
                onPicked: date => section.options.startDate = date
            }
        }
        ColumnLayout {
            spacing: 4
            Label {
                text: qsTr("To:")
                font: Theme.caption
                color: Theme.secondaryText
            }
            DateField {
                enabled: section.isManual
                date: section.options.endDate
                help: qsTr("End date for email fetch range")
                Accessible.name: qsTr("To:")
                onPicked: date => section.options.endDate = date
            }
        }
    }
    Label {
        Layout.fillWidth: true
        visible: section.isManual
        text: qsTr("Sync will fetch emails within this date range.")
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
