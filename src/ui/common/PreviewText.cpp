#include "ui/common/PreviewText.h"

#include "services/content/HTMLText.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace qm::PreviewText {

namespace {

constexpr QChar ellipsis(0x2026);

bool endsSentence(QStringView text)
{
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') || text.endsWith(ellipsis);
}

// `text` followed by an ellipsis, without the blanks and the punctuation
// before it, which would read as a sentence or a list ending there.
QString withEllipsis(QStringView text)
{
    static const QString punctuation = u",;:.!?"_s;
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1).isSpace() || punctuation.contains(text.at(end - 1))))
        --end;
    return text.left(end).toString() + ellipsis;
}

// Where the first `count` user-perceived characters of `text` end, or -1
// when it has no more than that.
qsizetype graphemeEnd(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype seen = 0; seen < count; ++seen) {
        if (finder.toNextBoundary() < 0)
            return -1;
    }
    return finder.position() < text.size() ? finder.position() : -1;
}

// The end of the last whole word of `text` that ends at or before `end`,
// or -1 when no word ends there.
qsizetype lastWordEnd(const QString& text, qsizetype end)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(end);
    if (finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
        return end;
    while (finder.toPreviousBoundary() > 0) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            return finder.position();
    }
    return -1;
}

// How much of a preview that a service cut from `bodyText`, which begins
// with it, stays: where the body's text goes on with more of the preview's
// last character or word, the part the cut left is dropped.
qsizetype keptLength(const QString& preview, const QString& bodyText)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, bodyText);
    characters.setPosition(preview.size());
    const qsizetype end = characters.isAtBoundary() ? preview.size() : characters.toPreviousBoundary();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, bodyText);
    words.setPosition(end);
    if (words.isAtBoundary())
        return end;
    const qsizetype wordEnd = lastWordEnd(bodyText, end);
    // A preview of one word keeps what it has of it.
    return wordEnd > 0 ? wordEnd : end;
}

} // namespace

QString collapsed(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            blank = !result.isEmpty();
            continue;
        }
        if (blank)
            result.append(u' ');
        blank = false;
        result.append(c);
    }
    return result;
}

QString cut(QStringView text, qsizetype limit)
{
    const QString whole = collapsed(text);
    if (graphemeEnd(whole, limit) < 0)
        return whole;
    // The ellipsis counts as one of them.
    const qsizetype end = graphemeEnd(whole, limit - 1);
    const qsizetype wordEnd = lastWordEnd(whole, end);
    return withEllipsis(QStringView(whole).left(wordEnd > 0 ? wordEnd : end));
}

QString ofSnippet(const QString& snippet, const QString& body, std::optional<BodyFormat> format)
{
    const QString shown = collapsed(snippet);
    if (shown.isEmpty() || body.isEmpty())
        return shown;
    // Enough of the body to tell whether it goes on past the preview, also
    // when runs of white space shrink it.
    const qsizetype wanted = 2 * snippet.size() + 64;
    const QString bodyText = collapsed(QStringView(HTMLText::bodyText(body, format, wanted)).left(wanted));
    if (bodyText.size() <= shown.size())
        return shown;
    // Where the body's text differs from the preview, the cut cannot be
    // placed: all of the preview stays, and one that ends a sentence reads whole.
    if (!bodyText.startsWith(shown))
        return endsSentence(shown) ? shown : shown + ellipsis;
    return withEllipsis(QStringView(shown).left(keptLength(shown, bodyText)));
}

} // namespace qm::PreviewText
