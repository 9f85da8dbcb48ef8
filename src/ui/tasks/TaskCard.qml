import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Tasks

// One task as a taskCard. It owns no selection: the host says whether it is
// selected or focused, and every press goes to the host through the
// controller, counted at its release wherever the pointer then is.
Item {
    id: taskCard

    required property string taskId
    required property var card
    property TaskCardHost host
    property bool focusable: true
    readonly property bool isSelected: host ? host.selectionRevision >= 0 && host.isSelected(taskId) : false
    readonly property bool isFocused: host && focusable ? host.selectionRevision >= 0 && host.isFocused(taskId) : false
    readonly property bool isHovered: hover.hovered
    readonly property bool showsActions: isHovered || isSelected
    readonly property color surface: Theme.selectedBackground(isSelected, isHovered)
    readonly property var stroke: TaskStyle.stroke(taskCard.card.isOverdue === true, isSelected, isFocused)
    property int capturedModifiers: Qt.NoModifier

    signal contextMenuRequested(real x, real y)
    // A press has begun on the card, whatever it turns into.
    signal pressStarted()

    function tint(name) {
        if (name === "secondary")
            return Theme.secondaryText;
        if (name === "accent")
            return Theme.accent;
        return TaskStyle.namedColor(name);
    }

    implicitHeight: mainRow.implicitHeight + 2 * mainRow.anchors.margins

    Accessible.role: Accessible.ListItem
    Accessible.name: (taskCard.card.title ?? "") + (taskCard.card.sender ? ", " + taskCard.card.sender : "")

    TaskCardController {
        id: controller
        host: taskCard.host
        taskId: taskCard.taskId
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: taskCard.surface
    }
    // The outline: red when overdue, else solid when selected and dashed
    // when only focused. A solid one is a border; the dashed one is drawn.
    Rectangle {
        readonly property color base: taskCard.tint(taskCard.stroke.color === "red" ? "red" : "accent")

        anchors.fill: parent
        visible: (taskCard.stroke.color ?? "") !== "" && taskCard.stroke.dashed !== true
        radius: 8
        color: "transparent"
        border.width: taskCard.stroke.width ?? 1
        border.color: Qt.rgba(base.r, base.g, base.b, taskCard.stroke.opacity ?? 0.5)
    }
    Canvas {
        id: focusOutline

        anchors.fill: parent
        visible: taskCard.stroke.dashed === true
        onVisibleChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d");
            context.reset();
            context.strokeStyle = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5);
            context.lineWidth = 1;
            context.setLineDash([4, 3]);
            context.roundedRect(0.5, 0.5, width - 1, height - 1, 8, 8);
            context.stroke();
        }
    }
    HoverHandler {
        id: hover
    }
    // The whole card takes presses; the shown dismiss button takes its own.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            taskCard.capturedModifiers = mouse.modifiers;
            taskCard.pressStarted();
        }
        onPositionChanged: mouse => taskCard.capturedModifiers = mouse.modifiers
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton) {
                taskCard.contextMenuRequested(mouse.x, mouse.y);
                return;
            }
            controller.released(taskCard.capturedModifiers);
            taskCard.capturedModifiers = Qt.NoModifier;
        }
    }

    RowLayout {
        id: mainRow

        anchors.fill: parent
        anchors.margins: Math.round(10 * Theme.spacingScale)
        spacing: Math.round(12 * Theme.spacingScale)

        Item {
            Layout.alignment: Qt.AlignTop
            visible: (taskCard.card.prioritySymbol ?? "") !== ""
            implicitWidth: Math.round(16 * Theme.spacingScale)
            implicitHeight: prioritySymbol.implicitHeight

            Symbol {
                id: prioritySymbol
                anchors.horizontalCenter: parent.horizontalCenter
                symbolName: taskCard.card.prioritySymbol ?? ""
                pointSize: Theme.caption.pixelSize
                tint: taskCard.tint(taskCard.card.priorityColor ?? "secondary")
            }
        }
        // The text beside the priority, each line the card's whole width: the
        // last ends in the card's hover actions.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: Math.round(4 * Theme.spacingScale)

            Label {
                Layout.fillWidth: true
                text: taskCard.card.title ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: taskCard.card.actionSummary ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption.pixelSize
                font.italic: true
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: taskCard.card.sender ?? ""
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // The dates wrap rather than run under the card's edge in a narrow column.
            Flow {
                Layout.fillWidth: true
                visible: (taskCard.card.receivedText ?? "") !== "" || (taskCard.card.dueText ?? "") !== ""
                spacing: Math.round(12 * Theme.spacingScale)

                DateLabel {
                    visible: text !== ""
                    symbolName: "envelope"
                    text: taskCard.card.receivedText ?? ""
                    tint: Theme.secondaryText
                }
                DateLabel {
                    visible: text !== ""
                    symbolName: "calendar"
                    text: taskCard.card.dueText ?? ""
                    tint: taskCard.card.isOverdue === true ? Theme.readableOn(Theme.red, taskCard.surface) : Theme.secondaryText
                }
            }
            RowLayout {
                readonly property bool hasChips: (taskCard.card.badges ?? []).length > 0
                                                 || taskCard.card.showsAIIndicator === true
                                                 || (taskCard.card.accountTag ?? "") !== ""

                Layout.fillWidth: true
                visible: hasChips || taskCard.card.isAIDetected === true
                spacing: Math.round(8 * Theme.spacingScale)

                // The badges, then the account's tag; one longer than the card
                // is cut short, whole in its tooltip.
                Flow {
                    id: chips

                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 6

                    Repeater {
                        model: taskCard.card.badges ?? []

                        Label {
                            required property var modelData

                            readonly property color badgeColor: taskCard.tint(modelData.color)

                            objectName: "taskBadge"
                            width: Math.min(implicitWidth, chips.width)
                            text: modelData.text
                            textFormat: Text.PlainText
                            font: Theme.caption2
                            color: Theme.chipText(badgeColor, badgeColor, 0.1, taskCard.surface)
                            leftPadding: 6 + badgeSymbol.width + 2
                            rightPadding: 6
                            topPadding: 2
                            bottomPadding: 2
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            ToolTip.text: truncated ? [modelData.text, modelData.tooltip].filter(line => line !== "")
                                                                                         .join("\n")
                                                    : modelData.tooltip
                            ToolTip.visible: ToolTip.text !== "" && badgeHover.hovered
                            Accessible.name: modelData.text
                            background: Rectangle {
                                radius: 4
                                color: Qt.rgba(parent.badgeColor.r, parent.badgeColor.g, parent.badgeColor.b, 0.1)
                            }

                            Symbol {
                                id: badgeSymbol
                                x: 6
                                anchors.verticalCenter: parent.verticalCenter
                                symbolName: parent.modelData.symbol
                                pointSize: Theme.caption2.pixelSize
                                tint: parent.color
                            }
                            HoverHandler {
                                id: badgeHover
                            }
                        }
                    }
                    // As tall as a chip, its symbol in the middle of the line.
                    Item {
                        visible: taskCard.card.showsAIIndicator === true
                        implicitWidth: sparkles.implicitWidth
                        implicitHeight: accountTag.implicitHeight
                        ToolTip.text: qsTr("AI detected as actionable")
                        ToolTip.visible: aiHover.hovered

                        Symbol {
                            id: sparkles
                            anchors.verticalCenter: parent.verticalCenter
                            symbolName: "sparkles"
                            pointSize: Theme.caption2.pixelSize
                            tint: Theme.symbolOn(TaskStyle.namedColor("purple"), [taskCard.surface])
                        }
                        HoverHandler {
                            id: aiHover
                        }
                    }
                    Label {
                        id: accountTag

                        objectName: "accountTag"
                        visible: text !== ""
                        text: taskCard.card.accountTag ?? ""
                        textFormat: Text.PlainText
                        font: Theme.caption2
                        color: Theme.chipText(Theme.secondaryText, Theme.secondaryText, 0.1, taskCard.surface)
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        background: Rectangle {
                            radius: 4
                            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.1)
                        }
                    }
                }
                // Faded out it keeps its place and takes no clicks; fading in, it
                // takes them once it shows, never while the pointer that just
                // entered the card sits on an invisible button.
                RowLayout {
                    objectName: "cardActions"
                    Layout.alignment: Qt.AlignBottom | Qt.AlignRight
                    visible: taskCard.card.isAIDetected === true
                    spacing: 4
                    opacity: taskCard.showsActions ? 1 : 0
                    enabled: taskCard.showsActions && opacity === 1
                    Accessible.ignored: !taskCard.showsActions

                    Behavior on opacity {
                        NumberAnimation {
                            duration: 150
                            easing.type: Easing.InOutQuad
                        }
                    }

                    HoverActionButton {
                        objectName: "dismissButton"
                        symbolName: "xmark.circle"
                        text: qsTr("Not a task - dismiss and teach AI")
                        onClicked: taskCard.host.dismissAsNotTask(taskCard.taskId)
                    }
                }
            }
        }
    }

    component DateLabel: Row {
        property string symbolName
        property string text
        property color tint

        spacing: 3

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbolName: parent.symbolName
            pointSize: Theme.caption2.pixelSize
            tint: parent.tint
        }
        Label {
            text: parent.text
            textFormat: Text.PlainText
            font: Theme.caption2
            color: parent.tint
        }
    }
}
