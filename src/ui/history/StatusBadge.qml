import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// Where a bulk operation stands: waiting, under way with its percentage,
// done, or failed in part or whole with how many of its messages failed.
RowLayout {
    id: badge

    required property string status
    required property string percentText
    required property string failedText

    readonly property var symbols: ({
        pending: { name: "clock", tint: Theme.gray, text: qsTr("Pending") },
        completed: { name: "checkmark.circle.fill", tint: Theme.green, text: qsTr("Completed") },
        partiallyFailed: { name: "exclamationmark.triangle.fill", tint: Theme.orange },
        failed: { name: "xmark.circle.fill", tint: Theme.red }
    })
    // The text beside the mark, in the mark's colour made to read.
    readonly property string text: status === "inProgress" ? percentText : failedText
    readonly property color textColor: Theme.readableOn(status === "inProgress" ? Theme.blue
                                                        : status === "failed" ? Theme.red : Theme.orange,
                                                        Theme.windowBackground)

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: text !== "" ? text : symbols[status] ? symbols[status].text : status

    Spinner {
        size: Theme.body.pixelSize + 4
        visible: badge.status === "inProgress"
        running: visible
    }
    Symbol {
        visible: badge.status !== "inProgress" && badge.symbols[badge.status] !== undefined
        symbolName: visible ? badge.symbols[badge.status].name : ""
        tint: visible ? badge.symbols[badge.status].tint : Theme.secondaryText
        pointSize: Theme.body.pixelSize
    }
    Label {
        objectName: "badgeText"
        visible: badge.text !== ""
        text: badge.text
        textFormat: Text.PlainText
        font: Theme.caption
        color: badge.textColor
    }
}
