import QtQuick
import QtTest
import Quillmarsh.Newsletters

// The Senders mode from the keyboard: the add sheet adds with Return and
// leaves with Escape, and Delete removes the chosen row.
TestCase {
    id: testCase

    name: "PreferredSendersView"
    width: 900
    height: 600
    visible: true
    when: windowShown

    Component {
        id: viewComponent

        PreferredSendersView {
            anchors.fill: parent
        }
    }

    function typeText(text) {
        for (const c of text)
            keyClick(c);
    }

    function cleanup() {
        // The preferences outlive the test: leave them as found.
        const view = createTemporaryObject(viewComponent, testCase);
        while (view.model.rowCount() > 0)
            view.model.removeShownRows([0]);
    }

    function test_addSheetKeys() {
        const view = createTemporaryObject(viewComponent, testCase);
        const sheet = findChild(view, "addPreferredSenderSheet");
        verify(sheet);
        const before = view.model.rowCount();

        view.model.showingAddSender = true;
        tryCompare(sheet, "opened", true);
        typeText("abc");
        // Not an address yet: Return adds nothing.
        keyClick(Qt.Key_Return);
        verify(sheet.opened);
        typeText("@example.com");
        keyClick(Qt.Key_Return);
        tryCompare(sheet, "visible", false);
        compare(view.model.rowCount(), before + 1);
        compare(view.model.showingAddSender, false);

        // Escape leaves, adds nothing and clears the fields.
        view.model.showingAddSender = true;
        tryCompare(sheet, "opened", true);
        typeText("zed@example.com");
        keyClick(Qt.Key_Escape);
        tryCompare(sheet, "visible", false);
        compare(view.model.rowCount(), before + 1);
        compare(view.model.newSenderAddress, "");
        compare(view.model.showingAddSender, false);
    }

    function test_deleteRemovesTheChosenRow() {
        const view = createTemporaryObject(viewComponent, testCase);
        view.model.showingAddSender = true;
        view.model.newSenderAddress = "one@example.com";
        view.model.addSender();
        const list = findChild(view, "preferredSenderList");
        waitForItemPolished(list);
        tryVerify(() => list.itemAtIndex(0) !== null);
        mouseClick(list.itemAtIndex(0));
        compare(list.currentIndex, 0);
        keyClick(Qt.Key_Delete);
        compare(view.model.rowCount(), 0);
    }
}
