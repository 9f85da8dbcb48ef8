/*
 * Cuts text at grapheme cluster boundaries by stepping a QTextBoundaryFinder from one end, once
 * the size checks have settled the trivial cases.
 */
#include "core/Graphemes.h"

#include <QTextBoundaryFinder>

namespace qm::Graphemes {

QString prefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    // No text of `count` UTF-16 units or fewer can hold more clusters than that.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (taken < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++taken;
    }
    return text.left(finder.position());
}

QString suffix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype taken = 0;
    while (taken < count) {
        // Position 0 means this step took the first cluster, so the whole text is the answer
        // whether or not `count` is met.
        if (finder.toPreviousBoundary() <= 0)
            return text;
        ++taken;
    }
    return text.sliced(finder.position());
}

} // namespace qm::Graphemes
