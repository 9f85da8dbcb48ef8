import QtQuick
import QtQuick.Controls
import QtTest
import Quillmarsh.Common
import Quillmarsh.EmailList
import Quillmarsh.Emails
import Quillmarsh.Settings

// Every alert puts its buttons in one order: the cancel button first, the
// default last at the trailing edge, the others between, nearest the default
// as they are listed; a press still answers the button pressed. Each sets its
// title as far inside its edge as the others.
TestCase {
    id: testCase

    name: "AlertButtons"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: choiceAlert
        ChoiceAlert {}
    }
    Component {
        id: listAlert
        ListAlert {}
    }
    Component {
        id: alertDialog
        AlertDialog {}
    }
    Component {
        id: removeAccount
        RemoveAccountDialog {}
    }

    // The alert's buttons from left to right.
    function buttonsOf(alert) {
        const buttons = [];
        const children = alert.footer.children;
        for (let i = 0; i < children.length; ++i) {
            if (children[i].text !== undefined && children[i].highlighted !== undefined && children[i].visible)
                buttons.push(children[i]);
        }
        return buttons.sort((a, b) => a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x);
    }

    function test_order_data() {
        return [
            { tag: "quota reached", component: choiceAlert,
              properties: { choices: ["Continue with Ollama", "Open Settings", "Cancel"], cancelIndex: 2 },
              shown: ["Cancel", "Open Settings", "Continue with Ollama"], highlighted: "Continue with Ollama",
              press: "Open Settings", answer: 1 },
            // Wider than the alert's own width: the alert widens rather than
            // break the order over two lines.
            { tag: "long choices", component: choiceAlert,
              properties: { choices: ["Continue with the local model instead", "Open the model's settings", "Cancel"],
                            cancelIndex: 2 },
              shown: ["Cancel", "Open the model's settings", "Continue with the local model instead"],
              highlighted: "Continue with the local model instead", press: "Cancel", answer: 2 },
            { tag: "re-authentication", component: choiceAlert,
              properties: { choices: ["Re-authenticate", "Cancel"], cancelIndex: 1 },
              shown: ["Cancel", "Re-authenticate"], highlighted: "Re-authenticate", press: "Cancel", answer: 1 },
            { tag: "processing in progress", component: choiceAlert,
              properties: { choices: ["Save Progress", "Discard All", "Continue"], cancelIndex: 2, destructiveIndex: 1 },
              shown: ["Continue", "Discard All", "Save Progress"], highlighted: "Save Progress", press: "Discard All",
              answer: 1 },
            { tag: "unsaved changes", component: listAlert,
              properties: { buttons: [{ text: "Save & Close", role: "default" },
                                      { text: "Discard Changes", role: "destructive" },
                                      { text: "Cancel", role: "cancel" }] },
              shown: ["Cancel", "Discard Changes", "Save & Close"], highlighted: "Save & Close", press: "Save & Close",
              answer: 0 },
            { tag: "delete backup", component: alertDialog,
              properties: { actionText: "Delete", cancelText: "Cancel", destructive: true },
              shown: ["Cancel", "Delete"], highlighted: "", press: "Delete", answer: "action" },
            { tag: "logs exported", component: alertDialog,
              properties: { actionText: "Show in Folder", cancelText: "OK" },
              shown: ["OK", "Show in Folder"], highlighted: "Show in Folder", press: "OK", answer: "cancelled" },
            { tag: "remove account", component: removeAccount, properties: {},
              shown: ["Cancel", "Remove"], highlighted: "", press: "Cancel", answer: "cancelled" }
        ];
    }

    function test_order(data) {
        const alert = createTemporaryObject(data.component, testCase, data.properties);
        verify(alert);
        if (alert.title === "")
            alert.title = "Question";
        let answer = undefined;
        if (data.component === choiceAlert)
            alert.chosen.connect(index => answer = index);
        else if (data.component === listAlert)
            alert.answered.connect(index => answer = index);
        else {
            alert.action.connect(() => answer = "action");
            alert.cancelled.connect(() => answer = "cancelled");
        }
        alert.open();
        tryVerify(() => alert.opened);
        const title = alert.contentItem.children[0];
        compare(title.text, alert.title);
        fuzzyCompare(title.mapToItem(alert.background, 0, 0).x, 20, 1);

        waitForItemPolished(alert.footer);
        const buttons = buttonsOf(alert);
        compare(buttons.map(button => button.text), data.shown);
        compare(buttons.filter(button => button.highlighted).map(button => button.text),
                data.highlighted !== "" ? [data.highlighted] : []);
        // Side by side, inside the alert's edges.
        for (let i = 1; i < buttons.length; ++i)
            compare(buttons[i].mapToItem(null, 0, 0).y, buttons[0].mapToItem(null, 0, 0).y);

        mouseClick(buttons.find(button => button.text === data.press));
        compare(answer, data.answer);
        tryVerify(() => !alert.visible);
    }
}
