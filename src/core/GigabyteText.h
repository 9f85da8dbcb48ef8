#pragma once

#include <QString>

namespace qm {

// Bytes in decimal gigabytes (10^9 bytes) to the nearest tenth, except that a
// figure below a whole gigabyte never reads as it: 7,960,000,000 bytes read
// "7.9", not "8.0", and 15,960,000,000 "15.9". Memory and disk space are
// compared with whole gigabytes (8 GB of memory, 5 GB of disk, the models'
// 8 and 16 GB), and a figure that reads as a limit the machine falls short of
// says two things at once. Every screen writes the machine's memory and
// disk this way, so that one machine reads the same on each.
[[nodiscard]] QString gigabytesText(quint64 bytes);
// Whole decimal gigabytes, truncated, as the model rows compare them.
[[nodiscard]] qint64 wholeGigabytes(quint64 bytes);

} // namespace qm
