#include "core/Base64Url.h"

#include <array>

namespace qm::Base64Url {

namespace {

constexpr qint8 notInAlphabet = -1;

// Each byte's six bits, for both alphabets at once.
constexpr std::array<qint8, 256> sextets = [] {
    std::array<qint8, 256> table{};
    table.fill(notInAlphabet);
    for (int i = 0; i < 26; ++i) {
        table[size_t('A' + i)] = qint8(i);
        table[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[size_t('0' + i)] = qint8(52 + i);
    table[size_t('+')] = table[size_t('-')] = 62;
    table[size_t('/')] = table[size_t('_')] = 63;
    return table;
}();

// Where a symbol's six bits go in a group of four: one table per place,
// each value already shifted to it, so that a group is the four values put
// together. A symbol outside the alphabet sets the top bit instead, which no
// group of six-bit values reaches.
constexpr quint32 outsideAlphabet = 0x80000000;
constexpr std::array<std::array<quint32, 256>, 4> placed = [] {
    std::array<std::array<quint32, 256>, 4> tables{};
    for (size_t place = 0; place < tables.size(); ++place) {
        for (size_t c = 0; c < 256; ++c) {
            const qint8 value = sextets[c];
            tables[place][c] = value < 0 ? outsideAlphabet : quint32(value) << (18 - 6 * place);
        }
    }
    return tables;
}();

// Decodes whole groups of four symbols of the alphabet into `out` for as
// long as they follow one another; returns where the first symbol of another
// kind (or the last, incomplete group) begins.
const char16_t* decodeGroups(const char16_t* in, const char16_t* end, char*& out)
{
    for (; end - in >= 4; in += 4) {
        const char16_t a = in[0];
        const char16_t b = in[1];
        const char16_t c = in[2];
        const char16_t d = in[3];
        if ((a | b | c | d) >= 0x100)
            break;
        const quint32 group = placed[0][a] | placed[1][b] | placed[2][c] | placed[3][d];
        if (group & outsideAlphabet)
            break;
        out[0] = char(group >> 16);
        out[1] = char(group >> 8);
        out[2] = char(group);
        out += 3;
    }
    return in;
}

// The text as Qt's strict decoder reads it: line breaks gone, the URL
// alphabet mapped onto the standard one, padded to whole groups of four.
QByteArray standardForm(QStringView text)
{
    QByteArray base64(text.size() + 3, Qt::Uninitialized);
    qsizetype size = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\r' || c == u'\n')
            continue;
        const char b = c < 0x100 ? char(c) : '?';
        base64[size++] = b == '-' ? '+' : b == '_' ? '/' : b;
    }
    while (size % 4 != 0)
        base64[size++] = '=';
    base64.truncate(size);
    return base64;
}

std::optional<QByteArray> decodeStrictly(QStringView text)
{
    auto decoded = QByteArray::fromBase64Encoding(standardForm(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace

// Mail bodies run to megabytes and almost all of them are nothing but the
// alphabet and line breaks: those are decoded here, four symbols at a time
// where no line break interrupts them. Anything else (padding written out,
// stray characters, a lone sixth bit group) goes to Qt's strict decoder,
// which has the last word on it.
std::optional<QByteArray> decode(QStringView text)
{
    QByteArray bytes(text.size() * 3 / 4 + 3, Qt::Uninitialized);
    char* out = bytes.data();
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    const auto sextet = [](char16_t c) { return c < 0x100 ? sextets[c] : notInAlphabet; };
    quint32 bits = 0;
    int pending = 0;
    while (in < end) {
        if (pending == 0) {
            in = decodeGroups(in, end, out);
            if (in == end)
                break;
        }
        const char16_t c = *in++;
        const qint8 value = sextet(c);
        if (value == notInAlphabet) {
            if (c == u'\r' || c == u'\n')
                continue;
            return decodeStrictly(text);
        }
        bits = (bits << 6) | quint32(value);
        if (++pending == 4) {
            *out++ = char(bits >> 16);
            *out++ = char(bits >> 8);
            *out++ = char(bits);
            bits = 0;
            pending = 0;
        }
    }
    if (pending == 1)
        return decodeStrictly(text);
    if (pending == 2) {
        *out++ = char(bits >> 4);
    } else if (pending == 3) {
        *out++ = char(bits >> 10);
        *out++ = char(bits >> 2);
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

} // namespace qm::Base64Url
