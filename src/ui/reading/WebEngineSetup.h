#pragma once

namespace qm {

// Prepares the web engine that renders HTML mail: registers the scheme the
// message pages are served on and initialises Qt WebEngine. Call it once,
// before the application object exists.
void initializeWebEngine();

} // namespace qm
