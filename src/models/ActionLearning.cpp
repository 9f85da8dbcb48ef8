#include "models/ActionLearning.h"

#include "core/Graphemes.h"
#include "core/JsonCoding.h"
#include "models/Email.h"
#include "models/RecordHash.h"

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype actionSnippetLength = 100;
constexpr qsizetype manualPerList = 4;

struct Selected
{
    const ActionLearningExample* example;
    bool requiresAction;
};

void trimExamples(QList<ActionLearningExample>& list, qint64 maxExamples)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.isManualCorrection != b.isManualCorrection)
            return a.isManualCorrection;
        return a.timestamp > b.timestamp;
    });
    list.resize(qsizetype(maxExamples));
}

// The first `limit` examples of `list` whose manual flag is `manual`.
void select(QList<Selected>& into, const QList<ActionLearningExample>& list, bool manual, qint64 limit,
            bool requiresAction)
{
    qint64 taken = 0;
    for (const ActionLearningExample& example : list) {
        if (taken >= limit)
            return;
        if (example.isManualCorrection != manual)
            continue;
        into.append({&example, requiresAction});
        ++taken;
    }
}

} // namespace

void ActionLearning::addExample(const Email& email, bool actionRequired, qint64 maxExamples, const QDateTime& now)
{
    ActionLearningExample example;
    example.subject = email.subject;
    example.from = email.from.address;
    example.bodySnippet = Graphemes::prefix(email.body, actionSnippetLength);
    example.timestamp = now;
    example.actionRequired = actionRequired;
    example.isManualCorrection = true;

    QList<ActionLearningExample>& list = actionRequired ? positiveExamples : negativeExamples;
    list.removeIf(
        [&example](const ActionLearningExample& e) { return e.subject == example.subject && e.from == example.from; });
    list.prepend(example);
    const qint64 cap = std::max<qint64>(maxExamples, 0);
    if (list.size() > cap)
        trimExamples(list, cap);
}

std::optional<QString> ActionLearning::buildPromptSection(qint64 maxExamples) const
{
    QList<Selected> selection;
    select(selection, positiveExamples, true, manualPerList, true);
    select(selection, negativeExamples, true, manualPerList, false);
    const qint64 remainder = maxExamples - selection.size();
    if (remainder >= 1) {
        const qint64 half = remainder / 2;
        select(selection, positiveExamples, false, half, true);
        select(selection, negativeExamples, false, half, false);
    }
    if (selection.isEmpty())
        return std::nullopt;

    QStringList lines{u"ACTION EXAMPLES FROM YOUR EMAILS:"_s};
    const qsizetype shown = qsizetype(std::clamp<qint64>(maxExamples, 0, selection.size()));
    for (qsizetype i = 0; i < shown; ++i) {
        const Selected& entry = selection.at(i);
        lines.append(entry.example->displayString() + u" → ActionRequired: "_s
                     + (entry.requiresAction ? u"yes"_s : u"no"_s));
    }
    return lines.join(u'\n');
}

QJsonObject ActionLearning::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"positiveExamples", positiveExamples)
        .set(u"negativeExamples", negativeExamples)
        .object();
}

ActionLearning ActionLearning::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    ActionLearning learning;
    learning.positiveExamples = r.recordList<ActionLearningExample>(u"positiveExamples");
    learning.negativeExamples = r.recordList<ActionLearningExample>(u"negativeExamples");
    return learning;
}

size_t qHash(const ActionLearning& learning, size_t seed)
{
    return hashFields(seed, learning.positiveExamples, learning.negativeExamples);
}

} // namespace qm
