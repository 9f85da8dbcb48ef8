/*
 * Finds remote image references in mail HTML, replaces them with a blank image, or lists image
 * addresses, working on the raw text without building a document tree. Detection and blocking each
 * walk a table of patterns covering the same kinds of reference: image tags, CSS backgrounds and
 * source sets, with http, https or scheme-less "//" addresses. Extraction has patterns of its own
 * and reads backgrounds with a hand-written scanner. No call depends on an earlier one; only the
 * compiled patterns are kept between calls.
 */
#include "services/content/HTMLImageDetectionService.h"

#include "core/AppLogger.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <array>

namespace qm::HTMLImageDetectionService {

namespace {

using namespace Qt::StringLiterals;

// The same six characters that \s matches in a pattern without Unicode properties, so the scanner
// agrees with the expression it stands in for.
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
    // Near the end of the text mid() yields a shorter view, which compares unequal, so no separate
    // bounds check is needed. On a mismatch `pos` stays put, which lets readAt try the optional
    // "-image" and carry on.
    if (QStringView(html).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    pos += word.size();
    return true;
}

// Each pattern passed in must have the address as its first capture group.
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
    // Keeps a reference to the text, which must outlive the reader. One reader serves one pass
    // from front to back, because endOfValue remembers where it last stopped.
    explicit BackgroundAddressReader(const QString& html)
        : m_html(html)
    {
    }

    void appendTo(QStringList& sources)
    {
        // readAt returns a position beyond `at` on success and failure alike, so the search always
        // advances and the loop ends.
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
        // The size of the literal includes its terminating zero, hence the minus one. In
        // "background:url(a)" found at 0, `pos` goes to 10, then to 11 after the colon and 15
        // after "url(". The value spans 15 to 16, the bracket stands at 16, and the next search
        // starts at 17.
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
        // Rejects an empty value, text that ends too soon, and a quote not directly followed by
        // the bracket. The opening and closing quotes need not match, just as in the expression.
        if (valueEnd == valueStart || close >= m_html.size() || m_html[close] != u')')
            return at + 1;
        sources.append(m_html.mid(valueStart, valueEnd - valueStart));
        return close + 1;
    }

    // The first ")" or quote at or after `start`. Starts only grow, so a
    // start inside the stretch scanned last time ends where that one did.
    qsizetype endOfValue(qsizetype start)
    {
        // Spares a second walk over a stretch known to hold no terminator, which keeps the whole
        // pass linear. The initial -1 lies below every start, so the first call scans. When no
        // terminator follows, the text's length is remembered and later starts get that answer at
        // once.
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

// With Unicode properties \s also matches spaces outside ASCII. Detection and blocking share these
// options so that both recognise the same spacing.
constexpr QRegularExpression::PatternOptions patternOptions = QRegularExpression::CaseInsensitiveOption
                                                              | QRegularExpression::UseUnicodePropertiesOption;

QRegularExpression compiled(const QString& pattern)
{
    return QRegularExpression(pattern, patternOptions);
}

// Each one is at least as broad as the blocking replacement for the same kind
// of reference, so nothing is blocked that detection missed.
const std::array<QRegularExpression, 8>& detectionPatterns()
{
    // Compiled on the first call and shared from then on; C++ makes the initialisation of a local
    // static thread-safe.
    static const std::array patterns{
        compiled(uR"re(<img[^>]+src\s*=\s*["']https?://)re"_s),
        compiled(uR"re(<img[^>]+src\s*=\s*https?://[^\s>]+)re"_s),
        compiled(uR"re(<img[^>]+src\s*=\s*["']//)re"_s),
        compiled(uR"re(<img[^>]+src\s*=\s*//[^\s>]+)re"_s),
        compiled(uR"re(background(-image)?:\s*url\(["']?https?://)re"_s),
        compiled(uR"re(background(-image)?:\s*url\(["']?//)re"_s),
        compiled(uR"re(srcset\s*=\s*["'][^"']*https?://)re"_s),
        compiled(uR"re(srcset\s*=\s*["'][^"']*//)re"_s),
    };
    return patterns;
}

struct Replacement
{
    QRegularExpression pattern;
    QString replacement;
};

const std::array<Replacement, 8>& blockingReplacements()
{
    static const QString blank = QString::fromUtf16(blankImage);
    // Groups 1 to 3 are the text up to the attribute name, the equals sign with its spacing, and
    // the quote. For src = "//h/p" group 2 is " = " and group 3 the double quote, so spacing and
    // quote style survive and only the address changes.
    static const QString quoted = uR"re(\1\2\3)re"_s + blank + uR"re(\3)re"_s;
    static const QString unquoted = uR"re(\1\2)re"_s + blank;
    // Group 2 is the optional "-image" here, already contained in group 1, so it is not repeated.
    // The match takes in any quotes and the closing bracket, which is why the replacement writes
    // its own.
    static const QString css = uR"re(\1')re"_s + blank + u"')"_s;
    static const std::array replacements{
        Replacement{compiled(uR"re((<img[^>]+src)(\s*=\s*)(["'])https?://[^"']+\3)re"_s), quoted},
        Replacement{compiled(uR"re((<img[^>]+src)(\s*=\s*)https?://[^\s>]+)re"_s), unquoted},
        Replacement{compiled(uR"re((<img[^>]+src)(\s*=\s*)(["'])//[^"']+\3)re"_s), quoted},
        Replacement{compiled(uR"re((<img[^>]+src)(\s*=\s*)//[^\s>]+)re"_s), unquoted},
        Replacement{compiled(uR"re((background(-image)?:\s*url\()["']?https?://[^)"']+["']?\))re"_s), css},
        Replacement{compiled(uR"re((background(-image)?:\s*url\()["']?//[^)"']+["']?\))re"_s), css},
        Replacement{compiled(uR"re((srcset)(\s*=\s*)(["'])[^"']*https?://[^"']+\3)re"_s), quoted},
        Replacement{compiled(uR"re((srcset)(\s*=\s*)(["'])[^"']*//[^"']+\3)re"_s), quoted},
    };
    return replacements;
}

} // namespace

// Stops at the first kind of reference that matches; the answer does not say which kind or how
// many.
bool containsRemoteImages(const QString& html)
{
    for (const QRegularExpression& pattern : detectionPatterns()) {
        if (pattern.match(html).hasMatch()) {
            AppLogger::email().debug(u"Remote images detected in HTML content"_s);
            return true;
        }
    }
    return false;
}

QString blockRemoteImages(const QString& html)
{
    QElapsedTimer timer;
    timer.start();
    QString result = html;
    // Each replacement runs over the result of the one before, on a copy of the input.
    for (const Replacement& replacement : blockingReplacements())
        result.replace(replacement.pattern, replacement.replacement);
    const qint64 elapsed = timer.nsecsElapsed();
    const QString milliseconds = QString::asprintf("%.2f", double(elapsed) / 1e6);
    // 100,000,000 ns is the 100 ms named in the message. Exceeding it only raises the log level;
    // the result is returned all the same.
    if (elapsed > 100'000'000)
        AppLogger::email().error(u"Image blocking took %1ms (threshold: 100ms)"_s, milliseconds);
    else
        AppLogger::email().debug(u"Blocked remote images in %1ms"_s, milliseconds);
    return result;
}

// Results are grouped by kind, with tag sources first, then backgrounds, then source sets, so
// their order is not that of the document. Local addresses are included. A source set is one entry
// holding its full value, which a caller must split to get single candidates.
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
