#include "ui/common/TextMarks.h"

#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr char32_t emojiPresentation = 0xFE0F;

// The characters below the supplementary planes that are drawn as emoji
// without asking ("✅", "❌", "⭐"), as ranges.
constexpr std::array<std::pair<char32_t, char32_t>, 27> emojiByDefault{{
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F5}, {0x26FA, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274E}, {0x2753, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B55},
}};

bool isEmoji(QStringView cluster)
{
    const QList<uint> points = cluster.toUcs4();
    if (points.isEmpty())
        return false;
    if (points.contains(emojiPresentation) || points.constFirst() >= 0x1F000)
        return true;
    const char32_t first = points.constFirst();
    return std::any_of(emojiByDefault.cbegin(), emojiByDefault.cend(),
                       [first](const auto& range) { return first >= range.first && first <= range.second; });
}

TextMarks::Line lineOf(const QString& line)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    const qsizetype end = graphemes.toNextBoundary();
    if (end <= 0 || end >= line.size() || line.at(end) != u' ' || !isEmoji(QStringView(line).first(end)))
        return {{}, line};
    return {line.first(end), line.sliced(end + 1)};
}

} // namespace

TextMarks::TextMarks(QObject* parent)
    : QObject(parent)
{
}

QList<TextMarks::Line> TextMarks::split(const QString& text)
{
    QList<Line> lines;
    for (const QString& line : text.split(u'\n')) {
        Line next = lineOf(line);
        // Lines without a mark stay one text, read out whole.
        if (next.mark.isEmpty() && !lines.isEmpty() && lines.constLast().mark.isEmpty())
            lines.last().text += u'\n' + next.text;
        else
            lines.append(std::move(next));
    }
    return lines;
}

QVariantList TextMarks::lines(const QString& text)
{
    QVariantList result;
    for (const Line& line : split(text))
        result.append(QVariantMap{{u"mark"_s, line.mark}, {u"text"_s, line.text}});
    return result;
}

} // namespace qm
