#include "models/Color.h"

#include "models/RecordHash.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

int channel(double component)
{
    if (!std::isfinite(component))
        return 0;
    return int(std::clamp(std::trunc(component * 255.0), 0.0, 255.0));
}

bool isAlphanumeric(uint c)
{
    return QChar::isLetterOrNumber(char32_t(c)) || QChar::isMark(char32_t(c));
}

int hexDigit(uint c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return int(c - 'A') + 10;
    return -1;
}

// The leading hexadecimal number after an optional "0x"; 0 when none.
quint64 leadingHexNumber(const QList<uint>& text)
{
    qsizetype i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(digit);
    }
    return value;
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

double byteAt(quint64 value, int shift)
{
    return double((value >> shift) & 0xFF) / 255.0;
}

} // namespace

QString Color::toHex() const
{
    return QString::asprintf("#%02X%02X%02X", channel(red), channel(green), channel(blue));
}

std::optional<Color> Color::fromHex(QStringView text)
{
    const QList<uint> points = text.toUcs4();
    const auto first = std::find_if(points.begin(), points.end(), isAlphanumeric);
    const auto last = std::find_if(points.rbegin(), points.rend(), isAlphanumeric).base();
    const QList<uint> trimmed = first < last ? QList<uint>(first, last) : QList<uint>();

    const quint64 value = leadingHexNumber(trimmed);
    switch (graphemeCount(QString::fromUcs4(reinterpret_cast<const char32_t*>(trimmed.constData()), trimmed.size()))) {
    case 6:
        return Color{byteAt(value, 16), byteAt(value, 8), byteAt(value, 0), 1.0};
    case 8:
        return Color{byteAt(value, 16), byteAt(value, 8), byteAt(value, 0), byteAt(value, 24)};
    default:
        return std::nullopt;
    }
}

size_t qHash(const Color& color, size_t seed)
{
    return hashFields(seed, color.red, color.green, color.blue, color.opacity);
}

} // namespace qm
