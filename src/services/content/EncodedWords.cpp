#include "services/content/EncodedWords.h"

#include "models/Email.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string_view>

namespace qm::EncodedWords {

namespace {

using namespace Qt::StringLiterals;

// One encoded word: where it stands in the text and the bytes it carries.
struct Word
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray charset;
    QByteArray bytes;
};

// A charset is a token: printable ASCII without the especials of RFC 2047.
bool isTokenCharacter(QChar c)
{
    static constexpr std::u16string_view especials = u"()<>@,;:\"/[]?.=";
    const char16_t unit = c.unicode();
    return unit > u' ' && unit < 0x7f && especials.find(unit) == std::u16string_view::npos;
}

bool isEncodedTextCharacter(QChar c)
{
    const char16_t unit = c.unicode();
    return unit > u' ' && unit < 0x7f && unit != u'?';
}

// Whether "=?", which begins every encoded word, stands anywhere in `text`.
// Most header texts hold no "=" at all, which a look for one character finds
// many characters at a time; a look for the pair costs several times as much,
// and every message read from the store asks this of its subject.
bool holdsWordStart(QStringView text)
{
    for (qsizetype at = text.indexOf(u'='); at >= 0; at = text.indexOf(u'=', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == u'?')
            return true;
    }
    return false;
}

bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

int hexValue(QChar c)
{
    const char16_t unit = c.toUpper().unicode();
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

std::optional<QByteArray> quotedPrintableBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_') {
            bytes.append(' ');
        } else if (c != u'=') {
            bytes.append(char(c.unicode()));
        } else {
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high < 0 ? -1 : hexValue(text[i + 2]);
            if (low < 0)
                return std::nullopt;
            bytes.append(char(high * 16 + low));
            i += 2;
        }
    }
    return bytes;
}

std::optional<QByteArray> base64Bytes(QStringView text)
{
    // A lone character after the last full group carries no whole byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

// The word that starts at `begin` (on "=?"), when one does. Each scan stops
// at the next "?", so no character is looked at more than a few times over
// all the starts tried.
std::optional<Word> wordAt(QStringView text, qsizetype begin)
{
    qsizetype at = begin + 2;
    const qsizetype charsetStart = at;
    while (at < text.size() && isTokenCharacter(text[at]))
        ++at;
    if (at + 3 >= text.size() || text[at] != u'?' || text[at + 2] != u'?')
        return std::nullopt;
    QStringView charset = text.sliced(charsetStart, at - charsetStart);
    if (const qsizetype language = charset.indexOf(u'*'); language >= 0)
        charset.truncate(language);
    const QChar encoding = text[at + 1].toUpper();
    if (charset.isEmpty() || (encoding != u'B' && encoding != u'Q'))
        return std::nullopt;
    at += 3;
    const qsizetype textStart = at;
    while (at < text.size() && isEncodedTextCharacter(text[at]))
        ++at;
    if (at == textStart || at + 1 >= text.size() || text[at] != u'?' || text[at + 1] != u'=')
        return std::nullopt;
    const QStringView encoded = text.sliced(textStart, at - textStart);
    std::optional<QByteArray> bytes = encoding == u'B' ? base64Bytes(encoded) : quotedPrintableBytes(encoded);
    if (!bytes)
        return std::nullopt;
    return Word{begin, at + 2, charset.toLatin1(), std::move(*bytes)};
}

QList<Word> wordsOf(const QString& text)
{
    QList<Word> words;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(u"=?", from);
        if (start < 0)
            return words;
        std::optional<Word> word = wordAt(text, start);
        if (!word) {
            from = start + 1;
            continue;
        }
        from = word->end;
        words.append(std::move(*word));
    }
}

// The text of `bytes` in `charset`; none for a charset Qt does not know or
// bytes that are not text in it.
std::optional<QString> textIn(const QByteArray& charset, const QByteArray& bytes)
{
    constexpr auto flags = QStringConverter::Flag::Stateless;
    QStringDecoder decoder(charset.constData(), flags);
    if (!decoder.isValid())
        return std::nullopt;
    const QByteArrayView name(decoder.name());
    if (name == "ISO-8859-1" || name == "US-ASCII")
        decoder = QStringDecoder("windows-1252", flags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

bool isSameCharset(const Word& a, const Word& b)
{
    return a.charset.compare(b.charset, Qt::CaseInsensitive) == 0;
}

// What each word reads as; none for a word left as written. Words that
// follow each other with only white space between them and share a charset
// are read together; when together they are no text, each is read alone.
QList<std::optional<QString>> decodedWords(const QString& text, const QList<Word>& words)
{
    QList<std::optional<QString>> decoded(words.size());
    qsizetype first = 0;
    while (first < words.size()) {
        qsizetype last = first;
        QByteArray bytes = words.at(first).bytes;
        while (
            last + 1 < words.size() && isSameCharset(words.at(first), words.at(last + 1))
            && isBlank(QStringView(text).sliced(words.at(last).end, words.at(last + 1).begin - words.at(last).end))) {
            ++last;
            bytes += words.at(last).bytes;
        }
        if (std::optional<QString> together = textIn(words.at(first).charset, bytes)) {
            decoded[first] = std::move(together);
            for (qsizetype i = first + 1; i <= last; ++i)
                decoded[i] = QString();
        } else {
            for (qsizetype i = first; i <= last; ++i)
                decoded[i] = textIn(words.at(i).charset, words.at(i).bytes);
        }
        first = last + 1;
    }
    return decoded;
}

void decodeName(std::optional<QString>& name)
{
    if (name && holdsWordStart(*name))
        name = decode(*name);
}

void decodeNames(QList<EmailAddress>& addresses)
{
    // A list shared with other messages is copied only when it changes.
    const bool encoded = std::any_of(addresses.cbegin(), addresses.cend(), [](const EmailAddress& address) {
        return address.name && holdsWordStart(*address.name);
    });
    if (!encoded)
        return;
    for (EmailAddress& address : addresses)
        decodeName(address.name);
}

} // namespace

QString decode(const QString& text)
{
    if (!holdsWordStart(text))
        return text;
    const QList<Word> words = wordsOf(text);
    if (words.isEmpty())
        return text;
    const QList<std::optional<QString>> decoded = decodedWords(text, words);
    const QStringView whole(text);
    QString result;
    result.reserve(text.size());
    result += whole.first(words.constFirst().begin);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word& word = words.at(i);
        result += decoded.at(i) ? QStringView(*decoded.at(i)) : whole.sliced(word.begin, word.end - word.begin);
        const qsizetype next = i + 1 < words.size() ? words.at(i + 1).begin : text.size();
        const QStringView gap = whole.sliced(word.end, next - word.end);
        // The white space between two words is part of neither.
        const bool joined = i + 1 < words.size() && decoded.at(i) && decoded.at(i + 1) && isBlank(gap);
        if (!joined)
            result += gap;
    }
    return result;
}

void decodeDisplayNames(Email& email)
{
    decodeName(email.from.name);
    decodeNames(email.to);
    decodeNames(email.cc);
}

void decodeHeaderTexts(Email& email)
{
    email.subject = decode(email.subject);
    decodeDisplayNames(email);
}

} // namespace qm::EncodedWords
