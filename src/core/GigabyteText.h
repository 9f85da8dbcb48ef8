#pragma once

#include <QString>

namespace qm {

// Bytes in decimal gigabytes (10^9 bytes) to one decimal, as a figure that is
// compared with `limit` bytes shows it: one below the limit is rounded down,
// so that it never reads as the limit or above it (7,960,000,000 bytes against
// 8 GB read "7.9", not "8.0"); one at or above the limit is rounded to the
// nearest, which cannot fall below a limit in whole tenths.
[[nodiscard]] QString gigabytesText(quint64 bytes, quint64 limit);
// Whole decimal gigabytes, truncated, as the model rows compare them.
[[nodiscard]] qint64 wholeGigabytes(quint64 bytes);

} // namespace qm
