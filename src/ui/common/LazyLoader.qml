import QtQuick

// Makes its component the first time it is wanted and keeps it from then on:
// what is not shown at start costs nothing until it is, and once made it
// keeps its state as if it had always been there.
Loader {
    // Whether the content is needed now; once true, the content stays.
    property bool wanted: false

    active: false
    onWantedChanged: {
        if (wanted)
            active = true;
    }
    Component.onCompleted: {
        if (wanted)
            active = true;
    }
}
