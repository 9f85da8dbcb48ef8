import QtQuick
import QtTest
import Quillmarsh.State

// Each page builds without a single warning, at both text scales a person
// checks.
TestCase {
    id: testCase

    name: "Pages"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    readonly property var pages: [
        "Common/PanelHeader.qml",
        "Common/PanelHeroHeader.qml",
        "Common/PanelFooter.qml",
        "Common/HoverActionButton.qml",
        "Common/HoverActionMenuLabel.qml",
        "Common/Symbol.qml",
        "Shell/MainShell.qml",
        "Shell/LockScreen.qml",
        "Shell/RecoveryScreen.qml",
        "Shell/Main.qml",
        "Settings/SettingsWindow.qml",
        "Settings/AccountsPage.qml",
        "Settings/SecurityPage.qml",
        "Settings/AccountRow.qml",
        "Settings/AccountDetail.qml",
        "Settings/AccountSetupSheet.qml",
        "Settings/RemoveAccountDialog.qml"
    ]

    function init() {
        failOnWarning(/.*/);
    }

    function cleanup() {
        Preferences.textScaleFactor = 1.0;
    }

    function test_page_data() {
        const rows = [];
        for (const scale of [1.0, 1.5]) {
            for (const page of pages)
                rows.push({ tag: page + " at " + scale, url: "qrc:/qt/qml/Quillmarsh/" + page, scale: scale });
        }
        return rows;
    }

    function test_page(data) {
        Preferences.textScaleFactor = data.scale;
        const component = Qt.createComponent(data.url);
        compare(component.status, Component.Ready, component.errorString());
        const page = createTemporaryObject(component, testCase);
        verify(page !== null);
        waitForRendering(testCase);
    }
}
