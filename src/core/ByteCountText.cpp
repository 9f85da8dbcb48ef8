#include "core/ByteCountText.h"

#include "core/CountText.h"

#include <QLocale>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

QString fileStyleByteCount(qint64 bytes)
{
    if (std::llabs(bytes) < 1000)
        return countText(bytes, u"byte", u"bytes");
    struct Unit
    {
        QStringView name;
        int decimals;
    };
    // Larger units earn more digits, as a file browser gives them.
    static constexpr std::array units{Unit{u"kB", 0}, Unit{u"MB", 1}, Unit{u"GB", 2}, Unit{u"TB", 2}, Unit{u"PB", 2}};
    double value = double(bytes);
    std::size_t index = 0;
    value /= 1000.0;
    while (std::fabs(value) >= 999.5 && index + 1 < units.size()) {
        value /= 1000.0;
        ++index;
    }
    QString number = QLocale::c().toString(value, 'f', units[index].decimals);
    if (number.contains(u'.')) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
    }
    return number + u' ' + units[index].name.toString();
}

} // namespace qm
