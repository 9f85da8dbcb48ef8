/*
 * Replaces message text in the model clients' detailed log lines with its length and returns other
 * lines unchanged. `forExport` tries the known line shapes in turn, and `redacted` rebuilds a
 * matching line from its captures.
 */
#include "services/data/DiagnosticsRedaction.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>

namespace qm::DiagnosticsRedaction {

namespace {

using namespace Qt::StringLiterals;

const QString detailedMark = u"[DETAILED] "_s;
const QString modelCategory = u"llm"_s;

// The detailed lines of the model clients. In each pattern the captures
// alternate: odd ones are kept, even ones are message text.
const std::array<QRegularExpression, 4>& detailedLines()
{
    // Prompts and replies may span several lines, so "." has to match line breaks too.
    constexpr auto options = QRegularExpression::DotMatchesEverythingOption;
    static const std::array<QRegularExpression, 4> patterns{
        QRegularExpression(uR"(^(\[DETAILED\] (?:Gemini full prompt|Full prompt) for ')(.*?)(':\n)(.*)$)"_s, options),
        QRegularExpression(uR"(^(\[DETAILED\] (?:Gemini full response|Full response) for ')(.*?)(': ')(.*)(')$)"_s,
                           options),
        QRegularExpression(uR"(^(\[DETAILED\] (?:Gemini response time|Response time) for ')(.*)(': [0-9.]+s)$)"_s,
                           options),
        QRegularExpression(uR"(^(\[DETAILED\] Gemini token usage - [A-Za-z0-9 :,.$~-]*)$)"_s, options),
    };
    return patterns;
}

qsizetype characterCount(const QString& text)
{
    // Counts what a reader sees as characters: a letter with a combining accent is one. Empty text
    // gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString lengthOf(const QString& text)
{
    return u"<%1 characters>"_s.arg(characterCount(text));
}

// Relies on the alternating captures: "[DETAILED] Response time for 'Hello': 2.1s" keeps its start
// and its "': 2.1s", while "Hello" becomes a note of 5 characters. The token usage pattern has a
// single capture, so that line is kept whole.
QString redacted(const QRegularExpressionMatch& match)
{
    QString result;
    for (int group = 1; group <= match.lastCapturedIndex(); ++group)
        result += group % 2 == 1 ? match.captured(group) : lengthOf(match.captured(group));
    return result;
}

} // namespace

QString forExport(const QString& category, const QString& message)
{
    if (category != modelCategory || !message.startsWith(detailedMark))
        return message;
    for (const QRegularExpression& pattern : detailedLines()) {
        const QRegularExpressionMatch match = pattern.match(message);
        if (match.hasMatch())
            return redacted(match);
    }
    // A detailed line of unknown shape keeps only its mark and the length of the rest, so a newly
    // worded log line does not bring its text into the export.
    return detailedMark + lengthOf(message.mid(detailedMark.size()));
}

} // namespace qm::DiagnosticsRedaction
