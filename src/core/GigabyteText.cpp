#include "core/GigabyteText.h"

namespace qm {

namespace {

constexpr double bytesPerGigabyte = 1'000'000'000.0;

} // namespace

QString gigabytesText(quint64 bytes, quint64 limit)
{
    const double gigabytes = double(bytes) / bytesPerGigabyte;
    // Tenths counted in whole bytes: a double's tenth of 7.96 is not exact.
    const double shown = bytes < limit ? double(bytes / 100'000'000ULL) / 10.0 : gigabytes;
    return QString::asprintf("%.1f", shown);
}

qint64 wholeGigabytes(quint64 bytes)
{
    return qint64(bytes / 1'000'000'000ULL);
}

} // namespace qm
