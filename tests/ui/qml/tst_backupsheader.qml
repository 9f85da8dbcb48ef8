import QtQuick
import QtTest
import Quillmarsh.Backups

// The list/calendar choice is always exactly one: a click on the chosen
// view leaves it chosen, a click on the other moves the choice.
TestCase {
    id: testCase

    name: "BackupsHeader"
    width: 800
    height: 400
    visible: true
    when: windowShown

    Component {
        id: headerComponent

        BackupsHeader {
            model: BackupSettingsModel {}
        }
    }

    function test_oneViewIsAlwaysChosen_data() {
        return [
            { tag: "the chosen one again", clicks: ["viewModeList"], chosen: "viewModeList" },
            { tag: "the other", clicks: ["viewModeCalendar"], chosen: "viewModeCalendar" },
            { tag: "the other twice", clicks: ["viewModeCalendar", "viewModeCalendar"], chosen: "viewModeCalendar" },
            { tag: "there and back", clicks: ["viewModeCalendar", "viewModeList"], chosen: "viewModeList" }
        ];
    }

    function test_oneViewIsAlwaysChosen(data) {
        const header = createTemporaryObject(headerComponent, testCase, { width: testCase.width });
        verify(header);
        waitForItemPolished(header);
        for (const name of data.clicks)
            mouseClick(findChild(header, name));
        for (const name of ["viewModeList", "viewModeCalendar"])
            compare(findChild(header, name).checked, name === data.chosen, name);
        compare(header.model.viewMode, data.chosen === "viewModeList" ? BackupSettingsModel.List
                                                                     : BackupSettingsModel.Calendar);
    }
}
