import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// One account of the all-accounts section: its provider, name, remaining
// days and a ring of its import.
RowLayout {
    id: row

    required property string displayName
    required property bool isGmail
    required property bool isComplete
    required property real fraction
    required property string percent
    required property string remainingText
    // What the row is drawn on.
    property color surface: Theme.windowBackground

    spacing: 12
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName + ", " + remainingText

    Item {
        implicitWidth: 16 * Theme.textScale
        implicitHeight: providerSymbol.implicitHeight
        Symbol {
            id: providerSymbol
            anchors.centerIn: parent
            symbolName: row.isGmail ? "envelope.fill" : "building.2.fill"
            pointSize: Theme.caption.pixelSize * 1.2
            tint: row.isGmail ? Theme.red : Theme.blue
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: row.displayName
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            Layout.fillWidth: true
            text: row.remainingText
            textFormat: Text.PlainText
            font: Theme.caption2
            color: row.isComplete ? Theme.readableOn(Theme.green, row.surface) : Theme.secondaryText
        }
    }
    AccountProgressRing {
        fraction: row.fraction
        complete: row.isComplete
        percent: row.percent
    }
}
