import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quillmarsh.Common
import Quillmarsh.EmailList

// One message as a row card. It owns no selection: the list says whether it
// is selected or focused, and every click goes back to the list.
Item {
    id: card

    required property string emailId
    required property string accountId
    required property string sender
    required property string recipient
    required property string subject
    required property string snippet
    required property string summary
    required property string dateText
    required property string category
    required property bool isRead
    required property bool hasAttachments

    property EmailCardHost list
    property bool isNewsletter: false
    readonly property bool isSelected: list ? list.selectionRevision >= 0 && list.isSelected(emailId, accountId) : false
    readonly property bool isFocused: list ? list.selectionRevision >= 0 && list.isFocused(emailId, accountId) : false
    readonly property cardDetails details: list && list.decorationRevision >= 0 ? list.cardDetails(emailId, accountId)
                                                                                : emptyDetails
    // What a card with no list draws: the defaults, never set.
    property cardDetails emptyDetails
    readonly property bool isHovered: hover.hovered
    readonly property bool showsActions: isHovered || isSelected
    readonly property color surface: Theme.selectedBackground(isSelected, isHovered)
    property var capturedModifiers: Qt.NoModifier

    // Where the parts of the card go: the disc, the dot, the column of texts,
    // the actions at the end of its first line and the account tag at the end
    // of its last. Placed by hand, as a card is made for every row scrolled
    // by; sizes are rounded up to whole pixels and centred places rounded to
    // the nearest, so the texts sit where a row and column layout puts them.
    // The actions take their room from the first line alone, the tag from the
    // last, rather than a column of their own beside every line: such a column
    // stood empty beside the subject and date while it cut the subject short.
    // Desktop spacing: a list for triage shows many messages at once.
    readonly property int margin: Math.round(7 * Theme.spacingScale)
    readonly property int columnGap: Math.round(10 * Theme.spacingScale)
    readonly property int lineGap: Math.round(3 * Theme.spacingScale)
    readonly property int sideGap: Math.round(4 * Theme.spacingScale)
    readonly property int senderRowGap: 5
    readonly property int subjectGap: 8
    readonly property int discSize: Math.round(Theme.title3.pixelSize)
    readonly property bool showsDot: isNewsletter || category !== ""
    readonly property int dotSize: isNewsletter ? 8 : 10
    // How far the dot sits below the top of the row.
    readonly property int dotTop: isNewsletter ? 4 : 5
    readonly property bool showsSenderRow: sender !== "" || recipient !== ""
    readonly property bool showsRecipient: recipient !== ""
    readonly property bool showsSummary: isNewsletter && summary !== ""
    readonly property bool showsSnippet: (showsSummary ? summary : snippet) !== ""
    readonly property bool showsChips: !isNewsletter && (hasAttachments || category !== "" || chipRepeater.count > 0)
    readonly property string accountTagText: details.accountTag
    readonly property bool showsAccountTag: accountTagText !== ""

    readonly property int textX: margin + discSize + columnGap + (showsDot ? dotSize + columnGap : 0)
    // The width the texts have beside the disc and the dot.
    readonly property int roomWidth: Math.round(width - 2 * margin) - (textX - margin)
    // The texts take that width, but no less than the first line and the
    // date need beside what stands at their ends.
    readonly property int textWidth: Math.max(textMinimumWidth, roomWidth)
    readonly property int textMinimumWidth: Math.max(subjectReserve + subjectGap + Math.ceil(dateText.implicitWidth),
                                                     showsSenderRow ? senderRowMinimumWidth + actionsReserve : 0)
    readonly property int senderRowMinimumWidth: Math.ceil(senderText.width)
                                                 + (showsRecipient ? Math.ceil(arrowText.implicitWidth) + 2 * senderRowGap : 0)
    // What the actions and the tag keep at the end of their lines.
    readonly property int actionsReserve: Math.ceil(actionsPlace.implicitWidth) + columnGap
    readonly property int tagReserve: showsAccountTag ? accountTagBox.width + columnGap : 0
    readonly property bool chipsLast: showsChips
    readonly property bool snippetLast: showsSnippet && !showsChips
    readonly property bool subjectLast: !showsSnippet && !showsChips
    readonly property int subjectReserve: Math.max(showsSenderRow ? 0 : actionsReserve, subjectLast ? tagReserve : 0)

    readonly property int senderRowHeight: showsSenderRow
                                           ? Math.max(Math.ceil(senderText.implicitHeight),
                                                      showsRecipient ? Math.max(Math.ceil(arrowText.implicitHeight),
                                                                                Math.ceil(recipientText.implicitHeight)) : 0)
                                           : 0
    readonly property int subjectRowHeight: Math.max(Math.ceil(subjectText.implicitHeight),
                                                     Math.ceil(dateText.implicitHeight))
    readonly property int snippetHeight: showsSnippet ? Math.ceil(snippetText.implicitHeight) : 0
    readonly property int chipsHeight: showsChips ? Math.ceil(chipsFlow.implicitHeight) : 0
    readonly property int textHeight: (showsSenderRow ? senderRowHeight + lineGap : 0) + subjectRowHeight
                                      + (showsSnippet ? lineGap + snippetHeight : 0)
                                      + (showsChips ? lineGap + chipsHeight : 0)
    readonly property int dotHeight: showsDot ? dotTop + dotSize : 0

    // The actions stand centred on the first line, but end above the second:
    // the row starts lower where the card's margin leaves them too little room.
    readonly property int actionsHeight: Math.ceil(actionsPlace.implicitHeight)
    readonly property int firstLineHeight: showsSenderRow ? senderRowHeight : subjectRowHeight
    readonly property int rowTop: Math.max(margin, actionsHeight - firstLineHeight - lineGap)
    readonly property int actionsY: Math.max(0, Math.min(rowTop + Math.round((firstLineHeight - actionsHeight) / 2),
                                                         rowTop + firstLineHeight + lineGap - actionsHeight))
    readonly property int actionsBottom: actionsY + actionsHeight - rowTop
    // The tag stands at the bottom of the row, but no higher than its line,
    // and on a card of one line below the actions.
    readonly property int lastLineY: chipsLast ? chipsY : snippetLast ? snippetY : subjectRowY
    readonly property int tagFloor: subjectLast && !showsSenderRow ? actionsBottom + sideGap : lastLineY - rowTop
    readonly property int sideHeight: showsAccountTag ? Math.max(actionsBottom, tagFloor + accountTagBox.height)
                                                      : actionsBottom
    readonly property int rowHeight: Math.max(Math.max(discSize, dotHeight), Math.max(textHeight, sideHeight))

    // The column of texts keeps to the top of a taller row.
    readonly property int subjectRowY: rowTop + (showsSenderRow ? senderRowHeight + lineGap : 0)
    readonly property int snippetY: subjectRowY + subjectRowHeight + lineGap
    readonly property int chipsY: snippetY + (showsSnippet ? snippetHeight + lineGap : 0)

    implicitHeight: rowTop + rowHeight + margin

    // One of the message's actions in its context menu, with its symbol.
    component ActionMenuItem: PlainMenuItem {
        required property var modelData

        text: modelData.title
        icon.name: Icons.name(modelData.symbol)
        icon.width: Theme.body.pixelSize
        icon.height: Theme.body.pixelSize
        enabled: modelData.enabled
        onTriggered: card.runAction(modelData.action)
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: [card.sender, card.subject, card.dateText].filter(part => part !== "").join(", ")

    // A card scrolled away or reused for another message selects nothing.
    function cancelPendingSelection() {
        pendingSelection.stop();
    }

    function handleTap(modifiers) {
        pendingSelection.stop();
        if (list.handleTap(emailId, accountId)) {
            list.selectRequested(emailId, accountId);
            list.resetTapTiming();
        } else if (modifiers & Qt.ControlModifier) {
            list.toggleSelection(emailId, accountId);
            list.resetTapTiming();
        } else if (modifiers & Qt.ShiftModifier) {
            list.rangeSelection(emailId, accountId);
            list.resetTapTiming();
        } else {
            pendingSelection.start();
        }
    }

    // A plain click selects only once no second click has made it a double one.
    Timer {
        id: pendingSelection

        interval: 300
        onTriggered: {
            card.list.singleSelection(card.emailId, card.accountId);
            card.list.resetTapTiming();
        }
    }

    // The background, a rounded rectangle. An opaque one is drawn as its
    // two rounded ends and, between them, an opaque middle: blending a whole
    // card costs the software rasteriser most of a frame, and texts over a
    // blended fill cannot be drawn together with the next card's.
    Rectangle {
        id: backgroundEnd

        readonly property bool split: card.surface.a === 1

        width: split ? 2 * radius : card.width
        height: card.height
        radius: 8
        color: card.surface
    }
    Rectangle {
        x: card.width - width
        width: backgroundEnd.width
        height: card.height
        visible: backgroundEnd.split
        radius: backgroundEnd.radius
        color: card.surface
    }
    Rectangle {
        x: backgroundEnd.radius
        width: card.width - 2 * x
        height: card.height
        visible: backgroundEnd.split
        color: card.surface
    }
    // The outline: solid when selected, dashed when only focused; made
    // only for the cards that show it.
    Loader {
        anchors.fill: parent
        active: card.isSelected || card.isFocused
        sourceComponent: Canvas {
            readonly property bool dashed: card.isFocused && !card.isSelected

            onDashedChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const context = getContext("2d");
                context.reset();
                context.strokeStyle = Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5);
                context.lineWidth = 1;
                context.setLineDash(dashed ? [4, 3] : []);
                context.roundedRect(0.5, 0.5, width - 1, height - 1, 8, 8);
                context.stroke();
            }
        }
    }
    HoverHandler {
        id: hover
    }
    // Presses anywhere on the card not taken by an inner control. A press
    // gives the list the keyboard, as one on its background does.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            card.capturedModifiers = mouse.modifiers;
            if (card.ListView.view)
                card.ListView.view.forceActiveFocus(Qt.MouseFocusReason);
        }
        onPositionChanged: mouse => card.capturedModifiers = mouse.modifiers
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton)
                return;
            card.handleTap(card.capturedModifiers);
            card.capturedModifiers = Qt.NoModifier;
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                card.openMenuAt(contextMenuComponent, mouse.x, mouse.y);
        }
    }

    // The selection disc, or a spinner while the message is re-assessed.
    Loader {
        x: card.margin
        y: card.rowTop
        width: card.discSize
        height: card.discSize
        active: card.details.isReassessing
        sourceComponent: BusyIndicator {
            running: true
        }
    }
    // The bare button: it fills its place, so needs no style's sizes.
    T.AbstractButton {
        x: card.margin
        y: card.rowTop
        width: card.discSize
        height: card.discSize
        visible: !card.details.isReassessing
        Accessible.name: card.isSelected ? qsTr("Deselect") : qsTr("Select")
        onClicked: card.list.toggleSelection(card.emailId, card.accountId)
        contentItem: Rectangle {
            id: selectionDisc

            radius: width / 2
            color: card.isSelected ? Theme.blue : "transparent"
            border.width: card.isSelected ? 0 : 1.5
            border.color: Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.5)

            Loader {
                anchors.centerIn: parent
                active: card.isSelected
                sourceComponent: Text {
                    text: "✓"
                    color: "white"
                    font.pixelSize: selectionDisc.height * 0.7
                    font.bold: true
                }
            }
        }
    }
    Rectangle {
        x: card.margin + card.discSize + card.columnGap
        y: card.rowTop + card.dotTop
        visible: card.showsDot
        width: card.dotSize
        height: card.dotSize
        radius: width / 2
        color: card.isNewsletter ? (card.isRead ? "transparent" : Theme.blue) : card.details.categoryColor
    }

    // A message with neither sender nor recipient takes no line for them.
    Text {
        id: senderText

        // A name longer than half the card, or than the room the actions
        // leave, is cut short.
        x: card.textX
        y: card.rowTop + Math.round((card.senderRowHeight - Math.ceil(implicitHeight)) / 2)
        width: Math.max(0, Math.min(implicitWidth, card.width / 2, card.roomWidth - card.actionsReserve))
        visible: card.showsSenderRow
        text: card.sender
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.subheadline.pixelSize
        font.bold: !card.isRead
        color: Theme.primaryText
    }
    Text {
        id: arrowText

        x: card.textX + Math.ceil(senderText.width) + card.senderRowGap
        y: card.rowTop + Math.round((card.senderRowHeight - Math.ceil(implicitHeight)) / 2)
        visible: card.showsRecipient
        text: "→"
        font: Theme.caption
        color: Theme.secondaryText
        Accessible.ignored: true
    }
    Text {
        id: recipientText

        x: arrowText.x + Math.ceil(arrowText.implicitWidth) + card.senderRowGap
        y: card.rowTop + Math.round((card.senderRowHeight - Math.ceil(implicitHeight)) / 2)
        width: Math.max(0, card.textX + card.textWidth - card.actionsReserve - x)
        visible: card.showsRecipient
        text: card.recipient
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.name: "Recipient: " + card.recipient
    }
    Text {
        id: subjectText

        x: card.textX
        y: card.subjectRowY + Math.round((card.subjectRowHeight - Math.ceil(implicitHeight)) / 2)
        width: Math.max(0, card.textWidth - card.subjectReserve - card.subjectGap - Math.ceil(dateText.implicitWidth))
        // A text given no room at all would be drawn whole.
        clip: width <= 0
        text: card.subject
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadline.pixelSize
        font.weight: card.isRead ? Font.Normal : Font.DemiBold
        color: Theme.primaryText
        elide: Text.ElideRight
        maximumLineCount: card.isNewsletter ? 2 : 1
        wrapMode: card.isNewsletter ? Text.Wrap : Text.NoWrap
    }
    Text {
        id: dateText

        x: card.textX + card.textWidth - card.subjectReserve - Math.ceil(implicitWidth)
        y: card.subjectRowY + Math.round((card.subjectRowHeight - Math.ceil(implicitHeight)) / 2)
        text: card.dateText
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }
    Text {
        id: snippetText

        x: card.textX
        y: card.snippetY
        width: card.textWidth - (card.snippetLast ? card.tagReserve : 0)
        text: card.showsSummary ? card.summary : card.snippet
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption.pixelSize
        font.italic: card.showsSummary
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: 2
        visible: card.showsSnippet
    }
    Flow {
        id: chipsFlow

        x: card.textX
        y: card.chipsY
        width: card.textWidth - (card.chipsLast ? card.tagReserve : 0)
        visible: card.showsChips
        spacing: 6

        Loader {
            active: card.hasAttachments
            visible: active
            sourceComponent: Symbol {
                symbolName: "paperclip"
                pointSize: Theme.caption.pixelSize
                tint: Theme.secondaryText
            }
        }
        Chip {
            visible: card.category !== ""
            text: card.category
            chipColor: card.details.categoryColor
            backgroundOpacity: 0.2
            surface: card.surface
        }
        Repeater {
            id: chipRepeater

            // A new list of chips makes anew only the chips that changed.
            model: CardChipModel {
                owner: card.accountId + "/" + card.emailId
                chips: card.details.chips
            }

            Chip {
                required property cardChip chip

                symbolName: chip.symbol
                text: chip.text
                chipColor: chip.color
                textColor: chip.isCount ? Theme.secondaryText : chip.color
                surface: card.surface
            }
        }
    }

    // The actions are made while they show or fade: most cards are scrolled
    // by without the pointer on them, or under it for a moment, and a card
    // reused for another row keeps nothing of them. Meanwhile the place
    // keeps the row's size, so the texts beside it do not move.
    Item {
        id: actionsPlace

        // Five buttons of one size in the row, 4 apart.
        readonly property int unmadeWidth: 5 * Math.round(28 * Theme.spacingScale) + 4 * 4

        objectName: "cardActions"
        x: card.textX + card.textWidth - Math.ceil(implicitWidth)
        y: card.actionsY
        implicitWidth: actionsLoader.item ? (actionsLoader.item as Item).implicitWidth : unmadeWidth
        implicitHeight: actionsLoader.item ? (actionsLoader.item as Item).implicitHeight
                                            : Math.round(28 * Theme.spacingScale)
        opacity: card.showsActions ? 1 : 0
        enabled: card.showsActions
        Accessible.ignored: !card.showsActions

        Behavior on opacity {
            NumberAnimation {
                duration: 150
                easing.type: Easing.InOutQuad
            }
        }

        Loader {
            id: actionsLoader

            active: card.showsActions || actionsPlace.opacity > 0
            sourceComponent: actionsRow
        }
    }
    Rectangle {
        id: accountTagBox

        x: card.textX + card.textWidth - width
        y: card.rowTop + card.rowHeight - height
        width: Math.ceil(accountTag.implicitWidth)
        height: Math.ceil(accountTag.implicitHeight)
        visible: card.showsAccountTag
        radius: 4
        color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.1)

        Text {
            id: accountTag

            anchors.fill: parent
            text: card.accountTagText
            textFormat: Text.PlainText
            font: Theme.caption2
            color: Theme.chipText(Theme.secondaryText, Theme.secondaryText, 0.1, card.surface)
            leftPadding: 4
            rightPadding: 4
            topPadding: 2
            bottomPadding: 2
        }
    }

    function runAction(action) {
        switch (action) {
        case "toggleRead":
            list.toggleReadStatus(emailId, accountId);
            break;
        case "archive":
            list.archiveSingleEmail(emailId, accountId);
            break;
        case "editLabels":
            list.editLabelsRequested(emailId, accountId);
            break;
        case "createTask":
            list.createTask(emailId, accountId);
            break;
        }
    }

    // Menus are made when opened, at (x, y) of `anchor` (the card when not
    // given): a card is built for every row scrolled by.
    function openMenuAt(component, x, y, anchor) {
        const menu = component.createObject(card);
        menu.closed.connect(menu.destroy);
        menu.popup(anchor ?? card, x, y);
    }

    // The actions in one row of like buttons; the category's opens its menu.
    Component {
        id: actionsRow

        Row {
            spacing: 4

            HoverActionButton {
                symbolName: "doc.text.magnifyingglass"
                text: qsTr("View email details")
                // Space shows the focused message's details in Quick Look.
                toolTipText: qsTr("View email details (Space)")
                onClicked: card.list.selectRequested(card.emailId, card.accountId)
            }
            Repeater {
                model: EmailActionBar.entries(EmailActionBar.HoverButtons,
                                              ["archive", "toggleRead", "editLabels", "moveToCategory"],
                                              ["toggleRead", "archive", "editLabels", "moveToCategory", "createTask"],
                                              card.isRead, card.details.hasTask)

                HoverActionButton {
                    id: actionButton

                    required property var modelData

                    symbolName: modelData.symbol
                    text: modelData.tooltip
                    enabled: modelData.enabled
                    opensMenu: modelData.action === "moveToCategory"
                    onClicked: {
                        if (opensMenu)
                            card.openMenuAt(categoryMenuComponent, 0, height, actionButton);
                        else
                            card.runAction(modelData.action);
                    }
                }
            }
        }
    }

    Component {
        id: categoryMenuComponent

        CategoryMenu {
            entries: card.list ? card.list.categoryEntries() : []
            current: card.category
            onChosen: name => card.list.recategorizeRequested(card.emailId, card.accountId, name)
        }
    }

    Component {
        id: contextMenuComponent

        EdgedMenu {
            font: Theme.body
            width: 200 * Theme.textScale
            // The category sub-menu's entry, with its symbol like every other.
            delegate: MenuItem {
                icon.name: Icons.name("folder")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
            }

            MenuItem {
                text: qsTr("Open")
                icon.name: Icons.name("macwindow")
                icon.width: Theme.body.pixelSize
                icon.height: Theme.body.pixelSize
                onTriggered: card.list.selectRequested(card.emailId, card.accountId)
            }
            MenuSeparator {}
            Repeater {
                model: EmailActionBar.entries(EmailActionBar.ContextMenu, ["toggleRead", "archive", "editLabels"],
                                              ["toggleRead", "archive", "editLabels", "moveToCategory", "createTask"],
                                              card.isRead, card.details.hasTask)

                ActionMenuItem {}
            }
            CategoryMenu {
                title: qsTr("Move to Category")
                entries: card.list ? card.list.categoryEntries() : []
                current: card.category
                onChosen: name => card.list.recategorizeRequested(card.emailId, card.accountId, name)
            }
            Repeater {
                model: EmailActionBar.entries(EmailActionBar.ContextMenu, ["createTask"],
                                              ["toggleRead", "archive", "editLabels", "moveToCategory", "createTask"],
                                              card.isRead, card.details.hasTask)

                ActionMenuItem {}
            }
        }
    }
}
