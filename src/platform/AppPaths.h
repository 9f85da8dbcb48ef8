#pragma once

#include <QString>

namespace qm {

// The application's folders. Each call reads the XDG locations anew, so a
// test harness that points them at a temporary folder isolates the whole program.
namespace AppPaths {

// "<data home>/Quillmarsh": the store, the log, backups. Created on demand.
[[nodiscard]] QString dataFolder();
// "<config home>/Quillmarsh": the settings document. Created on demand.
[[nodiscard]] QString configFolder();
// The user's Downloads folder.
[[nodiscard]] QString downloadsFolder();

} // namespace AppPaths

} // namespace qm
