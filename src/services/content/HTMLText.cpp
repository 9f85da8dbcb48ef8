#include "services/content/HTMLText.h"

#include "services/content/HTMLNamedCharacterReferences.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;

namespace qm::HTMLText {

namespace {

// Elements that start and end a line of their own.
constexpr std::string_view blockElements[] = {
    "address", "article", "aside", "blockquote", "body",     "caption",    "center", "dd",     "details", "dialog",
    "dir",     "div",     "dl",    "dt",         "fieldset", "figcaption", "figure", "footer", "form",    "h1",
    "h2",      "h3",      "h4",    "h5",         "h6",       "header",     "hgroup", "hr",     "html",    "legend",
    "li",      "listing", "main",  "menu",       "nav",      "ol",         "option", "p",      "pre",     "section",
    "summary", "table",   "tbody", "tfoot",      "thead",    "tr",         "ul"};

// Blocks that a browser sets apart from their neighbours by a margin: a
// text to read parts them by an empty line. So does a list, where it is not
// within another.
constexpr std::string_view paragraphElements[] = {"blockquote", "figure", "h1", "h2",      "h3", "h4",
                                                  "h5",         "h6",     "hr", "listing", "p",  "pre"};
constexpr std::string_view listElements[] = {"dir", "dl", "menu", "ol", "ul"};

// Elements whose content is text the reader never sees: style sheets,
// scripts, the window title and what stands in for frames and plug-ins.
constexpr std::string_view hiddenTextElements[] = {"iframe", "noembed", "noframes", "script", "style", "title"};

// What numeric references to the C1 controls stand for, as browsers read
// them (the Windows-1252 characters at those codes).
constexpr std::array<char16_t, 32> c1Replacements{0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Tag names longer than this name no element that matters here.
constexpr qsizetype longestTagName = 10;

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

bool isAsciiAlphanumeric(QChar c)
{
    return isAsciiAlpha(c) || (c.unicode() >= u'0' && c.unicode() <= u'9');
}

int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    const char16_t lower = u | 0x20;
    if (hex && lower >= u'a' && lower <= u'f')
        return lower - u'a' + 10;
    return -1;
}

template <std::size_t N>
bool contains(const std::string_view (&names)[N], std::string_view name)
{
    return !name.empty() && std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Reference
{
    char32_t first = 0;
    char32_t second = 0;
    // Characters taken from the text, the "&" included.
    qsizetype length = 0;
};

// "&#39;", "&#x27" and the like at `at`; the semicolon is optional.
std::optional<Reference> numericReference(QStringView text, qsizetype at)
{
    qsizetype i = at + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digitsStart = i;
    char32_t value = 0;
    bool tooLarge = false;
    for (int digit = 0; i < text.size() && (digit = digitValue(text[i], hex)) >= 0; ++i) {
        value = tooLarge ? value : value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        tooLarge = tooLarge || value > 0x10FFFF;
    }
    if (i == digitsStart)
        return std::nullopt;
    if (i < text.size() && text[i] == u';')
        ++i;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F)
        value = c1Replacements.at(value - 0x80);
    return Reference{value, 0, i - at};
}

// "&amp;" and the like at `at`: the longest name of the table, with its
// semicolon, or without one where HTML allows that ("&amp" for "&amp;").
std::optional<Reference> namedReference(QStringView text, qsizetype at)
{
    std::array<char, HTMLNamedCharacterReferences::longestName> name{};
    std::size_t length = 0;
    while (length < name.size() && at + 1 + qsizetype(length) < text.size()
           && isAsciiAlphanumeric(text[at + 1 + qsizetype(length)])) {
        name.at(length) = static_cast<char>(text[at + 1 + qsizetype(length)].unicode());
        ++length;
    }
    const qsizetype semicolon = at + 1 + qsizetype(length);
    if (semicolon < text.size() && text[semicolon] == u';') {
        if (const auto* found = HTMLNamedCharacterReferences::find({name.data(), length}))
            return Reference{found->first, found->second, qsizetype(length) + 2};
    }
    for (std::size_t shorter = length; shorter > 0; --shorter) {
        const auto* found = HTMLNamedCharacterReferences::find({name.data(), shorter});
        if (found && found->semicolonOptional)
            return Reference{found->first, found->second, qsizetype(shorter) + 1};
    }
    return std::nullopt;
}

std::optional<Reference> characterReference(QStringView text, qsizetype at)
{
    if (at + 1 < text.size() && text[at + 1] == u'#')
        return numericReference(text, at);
    return namedReference(text, at);
}

// Collects the text, collapsing white space as HTML lays it out.
class TextWriter
{
public:
    explicit TextWriter(qsizetype capacity) { m_text.reserve(capacity); }

    [[nodiscard]] qsizetype size() const { return m_text.size(); }

    // Text in the flow: white space collapses.
    void flowing(QChar c)
    {
        if (isSpace(c)) {
            m_space = true;
            return;
        }
        put(c);
    }

    // Text inside pre and textarea: white space stays, CR LF and CR as LF.
    void preformatted(QChar c, QChar next)
    {
        if (c == u'\r' && next == u'\n')
            return;
        put(c == u'\r' ? QChar(u'\n') : c);
    }

    void character(char32_t c, bool keepSpace)
    {
        if (QChar::requiresSurrogates(c)) {
            put(QChar(QChar::highSurrogate(c)));
            put(QChar(QChar::lowSurrogate(c)));
        } else if (c == 0xA0) {
            // A no-break space reads as a space that never collapses.
            put(u' ');
        } else if (keepSpace) {
            preformatted(QChar(char16_t(c)), QChar());
        } else {
            flowing(QChar(char16_t(c)));
        }
    }

    void lineBreak()
    {
        endLine();
        m_text.append(u'\n');
    }

    // Between blocks: one line break, never an empty line of its own; with
    // `gap`, one empty line, however many such boundaries meet.
    void blockBoundary(bool gap = false)
    {
        m_space = false;
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_break = true;
        m_gap = m_gap || (gap && !m_text.isEmpty());
    }

    // Between table cells.
    void cellBoundary() { m_space = true; }

    [[nodiscard]] QString take()
    {
        qsizetype end = m_text.size();
        while (end > 0 && (m_text[end - 1] == u' ' || m_text[end - 1] == u'\n'))
            --end;
        qsizetype start = 0;
        while (start < end && (m_text[start] == u' ' || m_text[start] == u'\n'))
            ++start;
        return m_text.sliced(start, end - start);
    }

private:
    void endLine()
    {
        while (m_text.endsWith(u' '))
            m_text.chop(1);
        if (m_break && !m_text.isEmpty())
            m_text.append(u'\n');
        if (m_gap && !m_text.endsWith(u"\n\n"))
            m_text.append(u'\n');
        m_break = false;
        m_gap = false;
        m_space = false;
    }

    void put(QChar c)
    {
        if (m_break || m_gap)
            endLine();
        else if (m_space && !m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text.append(u' ');
        m_space = false;
        m_text.append(c);
    }

    QString m_text;
    bool m_space = false;
    bool m_break = false;
    bool m_gap = false;
};

// Reads one document from start to end.
class Converter
{
public:
    Converter(QStringView html, qsizetype limit, Spacing spacing)
        : m_html(html)
        , m_out(std::min(html.size(), limit))
        , m_limit(limit)
        , m_spacing(spacing)
    {
    }

    QString run()
    {
        while (m_at < m_html.size() && m_out.size() < m_limit) {
            const QChar c = m_html[m_at];
            if (c == u'<')
                markup();
            else if (c == u'&')
                reference(m_preformatted > 0);
            else
                text(c);
        }
        return m_out.take();
    }

private:
    [[nodiscard]] QChar at(qsizetype i) const { return i < m_html.size() ? m_html[i] : QChar(); }

    void text(QChar c)
    {
        if (m_preformatted > 0)
            m_out.preformatted(c, at(m_at + 1));
        else
            m_out.flowing(c);
        ++m_at;
    }

    void preformattedText()
    {
        m_out.preformatted(m_html[m_at], at(m_at + 1));
        ++m_at;
    }

    void reference(bool keepSpace)
    {
        const auto found = characterReference(m_html, m_at);
        if (!found) {
            m_out.character(u'&', keepSpace);
            ++m_at;
            return;
        }
        m_out.character(found->first, keepSpace);
        if (found->second != 0)
            m_out.character(found->second, keepSpace);
        m_at += found->length;
    }

    void markup()
    {
        const QChar next = at(m_at + 1);
        if (next == u'!')
            declaration();
        else if (next == u'?')
            skipPast(u'>', m_at + 2);
        else if (next == u'/')
            endTag();
        else if (isAsciiAlpha(next))
            startTag();
        else
            text(u'<');
    }

    // A comment, a doctype or anything else after "<!".
    void declaration()
    {
        if (m_html.sliced(m_at).startsWith(u"<!--"))
            comment(m_at + 4);
        else
            skipPast(u'>', m_at + 2);
    }

    void comment(qsizetype from)
    {
        if (at(from) == u'>') {
            m_at = from + 1;
            return;
        }
        if (at(from) == u'-' && at(from + 1) == u'>') {
            m_at = from + 2;
            return;
        }
        for (qsizetype dashes = m_html.indexOf(u"--", from); dashes >= 0; dashes = m_html.indexOf(u"--", dashes + 1)) {
            if (at(dashes + 2) == u'>') {
                m_at = dashes + 3;
                return;
            }
            if (at(dashes + 2) == u'!' && at(dashes + 3) == u'>') {
                m_at = dashes + 4;
                return;
            }
        }
        m_at = m_html.size();
    }

    void skipPast(QChar c, qsizetype from)
    {
        const qsizetype found = m_html.indexOf(c, from);
        m_at = found < 0 ? m_html.size() : found + 1;
    }

    // The tag's name from `from`, in lower case and cut to a length no
    // element that matters exceeds; `m_at` moves past it.
    std::string_view tagName(qsizetype from)
    {
        qsizetype i = from;
        std::size_t length = 0;
        while (i < m_html.size() && !isSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>') {
            if (length < m_name.size()) {
                const char16_t u = m_html[i].unicode();
                m_name.at(length++) = u < 0x80 ? static_cast<char>(isAsciiAlpha(QChar(u)) ? u | 0x20 : u) : '?';
            }
            ++i;
        }
        m_at = i;
        return i - from > qsizetype(m_name.size()) ? std::string_view() : std::string_view(m_name.data(), length);
    }

    // Attributes are read only to find where the tag ends: a ">" inside a
    // quoted value does not end it. A tag the text ends in is dropped.
    void skipAttributes()
    {
        while (m_at < m_html.size()) {
            const QChar c = m_html[m_at];
            if (c == u'>') {
                ++m_at;
                return;
            }
            if (isSpace(c) || c == u'/') {
                ++m_at;
                continue;
            }
            attribute();
        }
    }

    void attribute()
    {
        ++m_at;
        while (m_at < m_html.size() && !isSpace(m_html[m_at]) && m_html[m_at] != u'/' && m_html[m_at] != u'>'
               && m_html[m_at] != u'=')
            ++m_at;
        while (m_at < m_html.size() && isSpace(m_html[m_at]))
            ++m_at;
        if (at(m_at) != u'=')
            return;
        ++m_at;
        while (m_at < m_html.size() && isSpace(m_html[m_at]))
            ++m_at;
        const QChar quote = at(m_at);
        if (quote == u'"' || quote == u'\'') {
            skipPast(quote, m_at + 1);
            return;
        }
        while (m_at < m_html.size() && !isSpace(m_html[m_at]) && m_html[m_at] != u'>')
            ++m_at;
    }

    void startTag()
    {
        const std::string_view name = tagName(m_at + 1);
        skipAttributes();
        if (name == "br") {
            m_out.lineBreak();
        } else if (name == "td" || name == "th") {
            m_out.cellBoundary();
        } else if (contains(hiddenTextElements, name)) {
            m_at = rawTextEnd(name);
        } else if (name == "textarea" || name == "xmp") {
            preformattedElement(name);
        } else if (name == "plaintext") {
            m_out.blockBoundary();
            while (m_at < m_html.size())
                preformattedText();
        } else if (contains(blockElements, name)) {
            m_out.blockBoundary(parted(name, true));
            if (name == "pre" || name == "listing") {
                ++m_preformatted;
                skipLeadingNewline();
            }
        }
    }

    void endTag()
    {
        if (!isAsciiAlpha(at(m_at + 2))) {
            // "</>" is dropped; "</" with anything else starts a comment.
            if (at(m_at + 2) == u'>')
                m_at += 3;
            else if (m_at + 2 >= m_html.size())
                text(u'<');
            else
                skipPast(u'>', m_at + 2);
            return;
        }
        const std::string_view name = tagName(m_at + 2);
        skipAttributes();
        if (name == "br") {
            m_out.lineBreak();
        } else if (contains(blockElements, name)) {
            m_out.blockBoundary(parted(name, false));
            if ((name == "pre" || name == "listing") && m_preformatted > 0)
                --m_preformatted;
        }
    }

    // Whether the start (`opening`) or end of the block `name` is a gap of
    // an empty line; keeps count of the lists it is within.
    bool parted(std::string_view name, bool opening)
    {
        if (contains(listElements, name)) {
            if (!opening && m_lists > 0)
                --m_lists;
            const bool outermost = m_lists == 0;
            if (opening)
                ++m_lists;
            return m_spacing == Spacing::paragraphs && outermost;
        }
        return m_spacing == Spacing::paragraphs && contains(paragraphElements, name);
    }

    void skipLeadingNewline()
    {
        if (at(m_at) == u'\r')
            ++m_at;
        if (at(m_at) == u'\n')
            ++m_at;
    }

    // Where the end tag of the raw text element `name` starts, or the end of
    // the text when it has none.
    qsizetype rawTextEnd(std::string_view name) const
    {
        for (qsizetype close = m_html.indexOf(u"</", m_at); close >= 0; close = m_html.indexOf(u"</", close + 2)) {
            const qsizetype after = close + 2 + qsizetype(name.size());
            if (after > m_html.size())
                break;
            const bool named = std::equal(name.begin(), name.end(), m_html.begin() + close + 2, [](char a, QChar b) {
                return b.unicode() < 0x80 && (b.unicode() | 0x20) == a;
            });
            const QChar next = at(after);
            if (named && (after == m_html.size() || isSpace(next) || next == u'/' || next == u'>'))
                return close;
        }
        return m_html.size();
    }

    // Textarea decodes references, xmp shows its text as written; both keep
    // their white space.
    void preformattedElement(std::string_view name)
    {
        m_out.blockBoundary();
        if (name == "textarea")
            skipLeadingNewline();
        const qsizetype end = rawTextEnd(name);
        while (m_at < end) {
            if (name == "textarea" && m_html[m_at] == u'&')
                reference(true);
            else
                preformattedText();
        }
        m_out.blockBoundary();
    }

    QStringView m_html;
    TextWriter m_out;
    qsizetype m_limit;
    Spacing m_spacing;
    qsizetype m_at = 0;
    int m_preformatted = 0;
    int m_lists = 0;
    std::array<char, longestTagName> m_name{};
};

} // namespace

bool isHtml(const QString& text)
{
    static const QRegularExpression markup(
        u"<(?:!--|!doctype[\\s>]|/?(?:a|abbr|address|area|article|aside|b|base|bdi|bdo|big|blockquote|body|br|"
        "button|caption|center|cite|code|col|colgroup|dd|del|details|dfn|div|dl|dt|em|figcaption|figure|font|"
        "footer|form|h[1-6]|head|header|hr|html|i|iframe|img|input|ins|kbd|label|li|link|main|map|mark|meta|nav|"
        "ol|optgroup|option|p|picture|pre|q|s|samp|section|select|small|source|span|strike|strong|style|sub|"
        "summary|sup|svg|table|tbody|td|textarea|tfoot|th|thead|time|title|tr|tt|u|ul|var|video|wbr)(?=[\\s/>]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return markup.match(text).hasMatch();
}

QString plainText(QStringView html, qsizetype limit, Spacing spacing)
{
    return Converter(html, limit < 0 ? std::numeric_limits<qsizetype>::max() : limit, spacing).run();
}

bool isHtmlBody(const QString& body, std::optional<BodyFormat> format)
{
    return format ? *format == BodyFormat::html : isHtml(body);
}

QString bodyText(const QString& body, std::optional<BodyFormat> format, qsizetype limit, Spacing spacing)
{
    return isHtmlBody(body, format) ? plainText(body, limit, spacing) : body;
}

QString decodeCharacterReferences(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) {
            decoded.append(text.sliced(i));
            break;
        }
        decoded.append(text.sliced(i, amp - i));
        const auto found = characterReference(text, amp);
        if (!found) {
            decoded.append(u'&');
            i = amp + 1;
            continue;
        }
        for (const char32_t c : {found->first, found->second}) {
            if (c != 0)
                decoded.append(QStringView(QChar::fromUcs4(c)));
        }
        i = amp + found->length;
    }
    return decoded;
}

} // namespace qm::HTMLText
