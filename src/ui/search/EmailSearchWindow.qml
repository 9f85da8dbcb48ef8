import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common
import Quillmarsh.Reading
import Quillmarsh.Search

// The search window, modal to the main window: a query in plain words over
// the loaded mail, its hits, refinements of them, and every hit moved into a
// category at once. Escape closes it while no sheet or menu is open; all its
// state goes with it.
ApplicationWindow {
    id: searchWindow

    objectName: "searchWindow"
    title: qsTr("Search Emails")
    width: Math.round(900 * Math.max(1, Theme.textScale))
    height: Math.round(650 * Math.max(1, Theme.textScale))
    minimumWidth: 800
    minimumHeight: 600
    modality: Qt.WindowModal
    font: Theme.body
    color: Theme.windowBackground

    EmailSearchViewModel {
        id: searchModel
        windowService: EmailWindowService
        onQueryFocusRequested: header.queryField.forceActiveFocus()
    }

    // Escape closes the window while no sheet or menu is open; the sheet
    // handles its own, since shortcuts outside a modal sheet do not fire.
    Shortcut {
        sequence: "Escape"
        enabled: !confirmation.visible && !header.popupOpen && !content.popupOpen
        onActivated: searchWindow.close()
    }
    TextScaleShortcuts {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SearchHeader {
            id: header
            Layout.fillWidth: true
            search: searchModel
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        SearchContent {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            search: searchModel
        }
    }

    RecategorizeConfirmation {
        id: confirmation
        search: searchModel
    }

    Component.onCompleted: {
        requestActivate();
        header.queryField.forceActiveFocus();
    }
}
