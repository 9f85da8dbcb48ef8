#pragma once

#include <QString>

namespace qm {

// Writes a copy of a backup archive where the user chose to keep it. The copy
// goes to a temporary file beside the destination, which takes the
// destination's name only once it is complete: an existing file there is
// replaced whole, or, when the copy fails, left as it was. Blocking; for a
// worker thread.
class BackupExport
{
public:
    // Throws qm::Error with the file system's description.
    static void copyReplacing(const QString& source, const QString& destination);
};

} // namespace qm
