#include "services/content/LinkExtractionService.h"

#include <QRegularExpression>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>

namespace qm::LinkExtractionService {

namespace {

using namespace Qt::StringLiterals;

// Every fetched body passes through here, so the href pattern
// `href\s*=\s*["']([^"']+)["']` (case-insensitive, \s the ASCII white space)
// is matched by hand rather than by a regular expression, and common web
// links are not handed to a URL parser: both took most of a message's
// mapping time.

QString withoutLeadingWww(const QString& host)
{
    return host.startsWith(u"www."_s, Qt::CaseInsensitive) ? host.mid(4) : host;
}

bool isPatternSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool isAsciiLetter(char16_t c)
{
    return asciiLower(c) >= u'a' && asciiLower(c) <= u'z';
}

// Whether `text` begins with the lower-case ASCII `prefix`, ignoring ASCII case.
bool startsWithAsciiFolded(QStringView text, QStringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i].unicode()) != prefix[i].unicode())
            return false;
    }
    return true;
}

// The end of the href match starting at `at`, or -1; the value is
// [valueStart, end - 1).
qsizetype matchHref(QStringView text, qsizetype at, qsizetype& valueStart)
{
    if (!startsWithAsciiFolded(text.sliced(at), u"href"))
        return -1;
    const qsizetype size = text.size();
    qsizetype i = at + 4;
    while (i < size && isPatternSpace(text[i].unicode()))
        ++i;
    if (i == size || text[i] != u'=')
        return -1;
    ++i;
    while (i < size && isPatternSpace(text[i].unicode()))
        ++i;
    if (i == size || !isQuote(text[i].unicode()))
        return -1;
    valueStart = ++i;
    while (i < size && !isQuote(text[i].unicode()))
        ++i;
    if (i == size || i == valueStart)
        return -1;
    return i + 1;
}

bool isDropped(QStringView link)
{
    static const std::array droppedPrefixes{u"mailto:"_s, u"javascript:"_s, u"data:"_s, u"#"_s, u"tel:"_s};
    constexpr qsizetype longestPrefix = 11;
    const QStringView head = link.first(std::min(link.size(), longestPrefix));
    // Lower-casing beyond ASCII can change a text's length (İ becomes two
    // characters): such a link is lower-cased whole, as it always was.
    const bool ascii = std::all_of(head.begin(), head.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QString lower = ascii ? QString() : link.toString().toLower();
    return std::any_of(droppedPrefixes.begin(), droppedPrefixes.end(), [&](const QString& prefix) {
        return ascii ? startsWithAsciiFolded(head, prefix) : lower.startsWith(prefix);
    });
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHostCharacter(char16_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == u'.' || c == u'-';
}

// The end of an authority: where its path, query or fragment begins.
bool endsAuthority(char16_t c)
{
    return c == u'/' || c == u'?' || c == u'#';
}

// Whether the host name's labels are plain: no empty label, none that is
// an international name ("xn--"), the first not begun by "-", and the last
// begun by a letter (a digit there may make the name an IP address).
bool hasPlainLabels(QStringView host)
{
    if (host.front() == u'-')
        return false;
    qsizetype label = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.')
            continue;
        if (i == label || startsWithAsciiFolded(host.sliced(label, i - label), u"xn--"))
            return false;
        if (i == host.size())
            return isAsciiLetter(host[label].unicode());
        label = i + 1;
    }
    return false;
}

// Where a link is "http(s)://" and a plain host name followed by nothing,
// a port, a path, a query or a fragment, the URL parser and the fallback
// pattern agree on the host, valid URL or not: the host is read here, as
// written but without one leading "www.". Everything else (user info, IP
// addresses, international names, other schemes) goes to the parser.
std::optional<QStringView> plainWebHostAsWritten(QStringView url)
{
    qsizetype start = 0;
    if (startsWithAsciiFolded(url, u"https://"))
        start = 8;
    else if (startsWithAsciiFolded(url, u"http://"))
        start = 7;
    else
        return std::nullopt;
    qsizetype end = start;
    while (end < url.size() && isHostCharacter(url[end].unicode()))
        ++end;
    if (end == start || (end < url.size() && !endsAuthority(url[end].unicode()) && url[end] != u':'))
        return std::nullopt;
    for (qsizetype i = end; i < url.size() && !endsAuthority(url[i].unicode()); ++i) {
        if (url[i] == u'@')
            return std::nullopt;
    }
    const QStringView host = url.sliced(start, end - start);
    if (!hasPlainLabels(host))
        return std::nullopt;
    return startsWithAsciiFolded(host, u"www.") ? host.sliced(4) : host;
}

QString asciiLowered(QStringView text)
{
    QString lower(text.size(), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), lower.begin(), [](QChar c) { return QChar(asciiLower(c.unicode())); });
    return lower;
}

std::optional<QString> plainWebHost(QStringView url)
{
    const auto host = plainWebHostAsWritten(url);
    return host ? std::optional(asciiLowered(*host)) : std::nullopt;
}

// Whether `lower` is `text` with its ASCII letters lower-cased.
bool equalsAsciiLowered(QStringView lower, QStringView text)
{
    return lower.size() == text.size() && startsWithAsciiFolded(text, lower);
}

// Whether any of the text's code units is a surrogate, four at a time: a
// unit is one when its top five bits are 11011.
bool hasSurrogate(QStringView text)
{
    constexpr quint64 lanes = 0x0001000100010001;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 four;
        std::memcpy(&four, units + i, sizeof four);
        // A lane is zero where its unit is a surrogate.
        const quint64 marked = (four & (lanes * 0xF800)) ^ (lanes * 0xD800);
        if (((marked - lanes) & ~marked & (lanes * 0x8000)) != 0)
            return true;
    }
    return std::any_of(units + i, units + size, [](char16_t c) { return (c & 0xF800) == 0xD800; });
}

// Text that is not valid UTF-16 (a lone surrogate) never matched the
// pattern, and still yields no link. Most bodies have no surrogate at all.
bool isValidUtf16(QStringView text)
{
    if (!hasSurrogate(text))
        return true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

// Where "href" (in any letter case) begins when it stands before the "=" at
// `equals` with only white space between; -1 when it does not.
qsizetype hrefBefore(QStringView text, qsizetype equals)
{
    qsizetype name = equals;
    while (name > 0 && isPatternSpace(text[name - 1].unicode()))
        --name;
    constexpr qsizetype length = 4;
    if (name < length || !startsWithAsciiFolded(text.sliced(name - length), u"href"))
        return -1;
    return name - length;
}

// Calls `found` with every link that is kept, in order. Every match has an
// "=" between the attribute's name and its value, and prose has far more
// "h"s than "="s: the search goes from one "=" to the next, found by Qt's
// vectorised search, and looks back for the name.
template <typename Found>
void forEachLink(const QString& html, Found found)
{
    if (html.isEmpty() || !isValidUtf16(html))
        return;
    const QStringView text(html);
    for (qsizetype equals = text.indexOf(u'='); equals >= 0;) {
        qsizetype next = equals + 1;
        qsizetype valueStart = 0;
        const qsizetype at = hrefBefore(text, equals);
        const qsizetype end = at < 0 ? -1 : matchHref(text, at, valueStart);
        if (end >= 0) {
            const QStringView link = text.sliced(valueStart, end - 1 - valueStart);
            if (!isDropped(link))
                found(link);
            next = end;
        }
        equals = text.indexOf(u'=', next);
    }
}

} // namespace

QStringList extractLinks(const QString& html)
{
    QStringList links;
    forEachLink(html, [&links](QStringView link) { links.append(link.toString()); });
    return links;
}

std::optional<QString> extractDomain(const QString& url)
{
    if (url.isEmpty())
        return std::nullopt;
    if (std::optional<QString> host = plainWebHost(url))
        return host;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return withoutLeadingWww(parsed.host().toLower());
    static const QRegularExpression fallback(u"(?:https?://)?([^/:?\\s#]+)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const auto match = fallback.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    return withoutLeadingWww(match.captured(1)).toLower();
}

QStringList extractLinkDomains(const QString& html)
{
    QStringList domains;
    forEachLink(html, [&domains](QStringView link) {
        // A body's links point to a handful of domains: a plain host already
        // listed is not copied again.
        if (const auto host = plainWebHostAsWritten(link)) {
            const bool listed = std::any_of(domains.cbegin(), domains.cend(), [&host](const QString& domain) {
                return equalsAsciiLowered(domain, *host);
            });
            if (!listed)
                domains.append(asciiLowered(*host));
            return;
        }
        std::optional<QString> domain = extractDomain(link.toString());
        if (domain && !domains.contains(*domain))
            domains.append(std::move(*domain));
    });
    std::sort(domains.begin(), domains.end());
    return domains;
}

} // namespace qm::LinkExtractionService
