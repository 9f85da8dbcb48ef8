import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion
import Quillmarsh.Common

// A button that shows its text as written (see PlainIconLabel). A
// destructive one writes its title and icon in red, made to read on every
// face the style draws for it (at rest, under the pointer, pressed), in a
// light palette and a dark one alike.
Button {
    id: control

    property bool destructive: false
    readonly property color destructiveText: Theme.readableOnAll(Theme.red, faceColors())

    function faceColors() {
        const colors = [];
        for (const state of [[false, false], [false, true], [true, false]]) {
            const face = Fusion.buttonColor(control.palette, control.highlighted, state[0], state[1]);
            colors.push(face, Fusion.gradientStart(face), Fusion.gradientStop(face));
        }
        return colors;
    }

    icon.color: destructive ? destructiveText : palette.buttonText
    contentItem: PlainIconLabel {
        control: control
        color: control.destructive ? control.destructiveText : control.palette.buttonText
    }
}
