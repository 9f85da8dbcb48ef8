#include "core/GigabyteText.h"

namespace qm {

namespace {

constexpr quint64 bytesPerTenth = 100'000'000ULL;

} // namespace

QString gigabytesText(quint64 bytes)
{
    // Counted in whole bytes: a double's tenth of 7.96 is not exact.
    quint64 tenths = bytes / bytesPerTenth + (bytes % bytesPerTenth >= bytesPerTenth / 2 ? 1 : 0);
    if (tenths % 10 == 0 && tenths * bytesPerTenth > bytes)
        --tenths;
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10);
}

qint64 wholeGigabytes(quint64 bytes)
{
    return qint64(bytes / 1'000'000'000ULL);
}

} // namespace qm
