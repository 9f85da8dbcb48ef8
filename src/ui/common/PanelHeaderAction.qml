import QtQml

// The primary button of a PanelHeader. Without a shortcut the button answers
// Return.
QtObject {
    property string label
    property bool isDisabled: false
    property bool isLoading: false
    property string keyboardShortcut

    signal triggered()
}
