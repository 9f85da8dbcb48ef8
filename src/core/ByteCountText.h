#pragma once

#include <QString>

namespace qm {

// A byte count as a file browser shows it, in decimal units: "512 bytes",
// "12 kB", "3.4 MB", "2 GB", "1.5 GB".
[[nodiscard]] QString fileStyleByteCount(qint64 bytes);

} // namespace qm
