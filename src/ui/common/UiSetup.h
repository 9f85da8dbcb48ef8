#pragma once

#include <QUrl>

class QQmlEngine;

namespace qm {

// Before the first engine is made: the Fusion style over the application's
// palette, which every window takes and follows, the "breeze" icons where the
// desktop names no theme that has them, and no run-time compiling of script.
void setUpUserInterface();

// Lets `engine` find the user interface's modules, which live in the
// resources under "/qt/qml", makes its shared tooltip show plain text, and
// has it make what is asked for asynchronously in short slices.
void prepareEngine(QQmlEngine& engine);

// Where the main window's QML is.
[[nodiscard]] QUrl mainWindowUrl();

} // namespace qm
