#include "services/content/HTMLImageDetectionService.h"

#include <QRegularExpression>

#include <array>

namespace qm::HTMLImageDetectionService {

namespace {

using namespace Qt::StringLiterals;

bool isCssSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Moves `pos` past `word` (ignoring case) when the text holds it there.
bool consume(const QString& html, qsizetype& pos, QLatin1StringView word)
{
    if (QStringView(html).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    pos += word.size();
    return true;
}

void appendMatches(const QRegularExpression& pattern, const QString& html, QStringList& sources)
{
    for (auto it = pattern.globalMatch(html); it.hasNext();)
        sources.append(it.next().captured(1));
}

// Reads `background(-image)?:\s*url\(["']?([^)"']+)["']?\)` ignoring case.
// The text comes from the sender, so it is read in one pass: a pattern
// engine would rescan an address that never closes once for every opening
// before it, which takes minutes on a megabyte of them.
class BackgroundAddressReader
{
public:
    explicit BackgroundAddressReader(const QString& html)
        : m_html(html)
    {
    }

    void appendTo(QStringList& sources)
    {
        qsizetype from = 0;
        for (qsizetype at = find(from); at >= 0; at = find(from))
            from = readAt(at, sources);
    }

private:
    [[nodiscard]] qsizetype find(qsizetype from) const
    {
        return m_html.indexOf(u"background"_s, from, Qt::CaseInsensitive);
    }

    // Where to search next: after the address read, or after `at`.
    qsizetype readAt(qsizetype at, QStringList& sources)
    {
        qsizetype pos = at + qsizetype(std::size("background")) - 1;
        consume(m_html, pos, "-image"_L1);
        if (!consume(m_html, pos, ":"_L1))
            return at + 1;
        while (pos < m_html.size() && isCssSpace(m_html[pos]))
            ++pos;
        if (!consume(m_html, pos, "url("_L1))
            return at + 1;
        const qsizetype valueStart = pos < m_html.size() && isQuote(m_html[pos]) ? pos + 1 : pos;
        const qsizetype valueEnd = endOfValue(valueStart);
        qsizetype close = valueEnd;
        if (close < m_html.size() && isQuote(m_html[close]))
            ++close;
        if (valueEnd == valueStart || close >= m_html.size() || m_html[close] != u')')
            return at + 1;
        sources.append(m_html.mid(valueStart, valueEnd - valueStart));
        return close + 1;
    }

    // The first ")" or quote at or after `start`. Starts only grow, so a
    // start inside the stretch scanned last time ends where that one did.
    qsizetype endOfValue(qsizetype start)
    {
        if (start <= m_lastValueEnd)
            return m_lastValueEnd;
        qsizetype end = start;
        while (end < m_html.size() && m_html[end] != u')' && !isQuote(m_html[end]))
            ++end;
        m_lastValueEnd = end;
        return end;
    }

    const QString& m_html;
    qsizetype m_lastValueEnd = -1;
};

} // namespace

QStringList extractImageSources(const QString& html)
{
    static const std::array tagPatterns{
        QRegularExpression(uR"(<img[^>]+src\s*=\s*["']([^"']+)["'])"_s, QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(uR"(<img[^>]+src\s*=\s*([^\s>]+))"_s, QRegularExpression::CaseInsensitiveOption),
    };
    static const QRegularExpression sourceSetPattern(uR"(srcset\s*=\s*["']([^"']+)["'])"_s,
                                                     QRegularExpression::CaseInsensitiveOption);
    QStringList sources;
    for (const QRegularExpression& pattern : tagPatterns)
        appendMatches(pattern, html, sources);
    BackgroundAddressReader(html).appendTo(sources);
    appendMatches(sourceSetPattern, html, sources);
    return sources;
}

} // namespace qm::HTMLImageDetectionService
