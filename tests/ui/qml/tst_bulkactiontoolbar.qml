import QtQuick
import QtTest
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.State

// The bulk bar at any width: each action is either whole on the bar or in
// the "More" menu, in the bar's order.
TestCase {
    id: testCase

    name: "BulkActionToolbar"
    width: 1200
    height: 300
    visible: true
    when: windowShown

    readonly property var allActions: ["selectAll", "deselectAll", "markRead", "archive", "moveToCategory",
        "reassess", "markSpam", "delete"]

    Component {
        id: barComponent

        BulkActionToolbar {
            selectedCount: 3
            availableActions: testCase.allActions
        }
    }

    SignalSpy {
        id: triggeredSpy

        signalName: "triggered"
    }

    function cleanup() {
        Preferences.textScaleFactor = 1.0;
    }

    function rightEdge(item, bar) {
        return item.mapToItem(bar, item.width, 0).x;
    }

    function test_actionsFitOrOverflow_data() {
        return [
            { tag: "wide", width: 1200, overflows: false },
            { tag: "default window", width: 640, overflows: true },
            { tag: "narrow", width: 300, overflows: true }
        ];
    }

    function test_actionsFitOrOverflow(data) {
        const bar = createTemporaryObject(barComponent, testCase, { width: data.width });
        verify(bar);
        waitForItemPolished(bar);
        const onBar = [];
        for (const action of allActions) {
            const button = findChild(bar, "bulkAction_" + action);
            verify(button, action);
            if (!button.visible)
                continue;
            verify(rightEdge(button, bar) <= bar.width, action + " ends past the bar");
            onBar.push(action);
        }
        const inMenu = bar.overflowEntries.map(entry => entry.action);
        compare(onBar.concat(inMenu), allActions);
        compare(inMenu.length > 0, data.overflows);
        const more = findChild(bar, "bulkOverflow");
        compare(more.visible, data.overflows);
        if (data.overflows)
            verify(rightEdge(more, bar) <= bar.width, "More ends past the bar");
    }

    function test_menuReportsItsAction() {
        const bar = createTemporaryObject(barComponent, testCase, { width: 400 });
        waitForItemPolished(bar);
        triggeredSpy.target = bar;
        triggeredSpy.clear();
        const more = findChild(bar, "bulkOverflow");
        mouseClick(more);
        const menu = findChild(bar, "bulkOverflowMenu");
        tryCompare(menu, "opened", true);
        waitForItemPolished(menu.contentItem);
        const last = menu.itemAt(menu.count - 1);
        compare(last.text, "Delete");
        mouseClick(last);
        compare(triggeredSpy.count, 1);
        compare(triggeredSpy.signalArguments[0][0], "delete");
    }

    // The count and the titles are body text at the user's text size, in
    // every host: the email list, the tasks and the newsletters share the bar.
    function test_textFollowsTheTextScale_data() {
        return [{ tag: "1.0", scale: 1.0 }, { tag: "1.5", scale: 1.5 }, { tag: "2.0", scale: 2.0 }];
    }

    function test_textFollowsTheTextScale(data) {
        Preferences.textScaleFactor = data.scale;
        const bar = createTemporaryObject(barComponent, testCase, { width: 1200 });
        waitForItemPolished(bar);
        compare(findChild(bar, "bulkCount").font.pixelSize, Theme.body.pixelSize);
        for (const action of ["selectAll", "delete"]) {
            const title = findChild(findChild(bar, "bulkAction_" + action), "barButtonTitle");
            compare(title.font.pixelSize, Theme.body.pixelSize, action);
        }
    }
}
