import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// Where a bulk operation stands: waiting, under way with its percentage,
// done, partly failed with its failures, or failed.
RowLayout {
    id: badge

    required property string status
    required property string percentText
    required property string failedText

    readonly property var symbols: ({
        pending: { name: "clock", tint: Theme.gray, text: qsTr("Pending") },
        completed: { name: "checkmark.circle.fill", tint: Theme.green, text: qsTr("Completed") },
        partiallyFailed: { name: "exclamationmark.triangle.fill", tint: Theme.orange, text: qsTr("Partially failed") },
        failed: { name: "xmark.circle.fill", tint: Theme.red, text: qsTr("Failed") }
    })

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: status === "inProgress" ? percentText
                   : status === "partiallyFailed" ? failedText
                   : symbols[status] ? symbols[status].text : status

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
        visible: badge.status === "inProgress" || badge.status === "partiallyFailed"
        text: badge.status === "inProgress" ? badge.percentText : badge.failedText
        textFormat: Text.PlainText
        font: Theme.caption
        color: badge.status === "inProgress" ? Theme.blue : Theme.orange
    }
}
