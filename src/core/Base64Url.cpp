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
        if (pending == 0 && end - in >= 4) {
            const qint32 a = sextet(in[0]);
            const qint32 b = sextet(in[1]);
            const qint32 c = sextet(in[2]);
            const qint32 d = sextet(in[3]);
            if ((a | b | c | d) >= 0) {
                const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                *out++ = char(group >> 16);
                *out++ = char(group >> 8);
                *out++ = char(group);
                in += 4;
                continue;
            }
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
