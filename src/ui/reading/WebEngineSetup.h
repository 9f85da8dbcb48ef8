#pragma once

#include <QString>
#include <QStringList>

class QProcessEnvironment;

namespace qm {

// Prepares the web engine that renders HTML mail: registers the scheme the
// message pages are served on and initialises Qt WebEngine. Call it once,
// before the application object exists.
void initializeWebEngine();

// Why Qt WebEngine would end the whole process if it started, or empty when
// it may start: Chromium exits when it runs as root with its sandbox on
// (switched off by QTWEBENGINE_DISABLE_SANDBOX, or by "--no-sandbox" in
// QTWEBENGINE_CHROMIUM_FLAGS or after "--webEngineArgs" on the command line).
[[nodiscard]] QString webEngineRefusal(uint effectiveUserId, const QProcessEnvironment& environment,
                                       const QStringList& arguments);
// The same for this process, worked out once.
[[nodiscard]] const QString& webEngineRefusal();

} // namespace qm
