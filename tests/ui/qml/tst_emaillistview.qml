import QtQuick
import QtTest
import Quillmarsh.EmailList

// The email list's own menus as a person uses them.
TestCase {
    id: testCase

    name: "EmailListView"
    width: 900
    height: 600
    visible: true
    when: windowShown

    Component {
        id: listComponent

        EmailListView {
            anchors.fill: parent
        }
    }

    function checkedRows(menu) {
        const rows = [];
        for (let i = 0; i < menu.count; ++i) {
            if (menu.itemAt(i).checked)
                rows.push(i);
        }
        return rows;
    }

    function choose(menu, row) {
        menu.open();
        tryCompare(menu, "opened", true);
        waitForItemPolished(menu.contentItem);
        mouseClick(menu.itemAt(row));
        tryCompare(menu, "visible", false);
    }

    // The sort menu marks the order in use, and only that one, however it
    // was chosen.
    function test_sortMenuMarksTheCurrentOrder() {
        const view = createTemporaryObject(listComponent, testCase);
        verify(view);
        const menu = findChild(view, "sortMenu");
        verify(menu);
        compare(menu.count, 4);
        compare(checkedRows(menu), [0]);
        // One order of several: marked as a radio button is, not a check box.
        for (let i = 0; i < menu.count; ++i) {
            compare(menu.itemAt(i).Accessible.role, Accessible.RadioButton);
            verify(String(menu.itemAt(i).indicator).startsWith("RadioMark"), String(menu.itemAt(i).indicator));
        }

        choose(menu, 3);
        tryCompare(view.viewModel, "sortOrder", EmailListModel.Sender);
        compare(checkedRows(menu), [3]);
        // Choosing the order in use again keeps its mark.
        choose(menu, 3);
        compare(checkedRows(menu), [3]);

        view.viewModel.changeSortOrderSafely(EmailListModel.Subject);
        tryCompare(view.viewModel, "sortOrder", EmailListModel.Subject);
        compare(checkedRows(menu), [2]);
    }
}
