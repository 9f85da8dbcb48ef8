#include "models/CategoryLearning.h"

#include "core/Graphemes.h"
#include "core/JsonCoding.h"
#include "models/Email.h"
#include "models/RecordHash.h"

#include <algorithm>

namespace qm {

namespace {

constexpr qsizetype snippetLength = 100;

// Manual corrections first; then newest first.
bool precedes(const LearnedExample& a, const LearnedExample& b)
{
    if (a.isManualCorrection != b.isManualCorrection)
        return a.isManualCorrection;
    return a.timestamp > b.timestamp;
}

void insertSorted(QList<LearnedExample>& list, const LearnedExample& example, qint64 maxExamples)
{
    list.append(example);
    std::stable_sort(list.begin(), list.end(), precedes);

    const qint64 cap = maxExamples == CategoryLearning::unlimited ? CategoryLearning::importedCap
                                                                  : std::max<qint64>(maxExamples, 0);
    if (list.size() > cap)
        list.resize(qsizetype(cap));
}

} // namespace

void CategoryLearning::addExample(const QString& category, const Email& email, bool isManualCorrection,
                                  qint64 maxExamples, const QDateTime& now)
{
    LearnedExample example;
    example.subject = email.subject;
    example.from = email.from.address;
    example.bodySnippet = Graphemes::prefix(email.body, snippetLength);
    example.timestamp = now;
    example.isManualCorrection = isManualCorrection;
    example.secondaryLabels = email.secondaryLabels;

    insertSorted(examples[category], example, maxExamples);
}

bool CategoryLearning::mergeExample(const QString& category, const LearnedExample& example, qint64 maxExamples)
{
    QList<LearnedExample>& list = examples[category];
    const bool held = std::any_of(list.cbegin(), list.cend(), [&example](const LearnedExample& e) {
        return e.subject == example.subject && e.from == example.from && e.bodySnippet == example.bodySnippet
               && e.timestamp == example.timestamp;
    });
    if (held)
        return false;
    insertSorted(list, example, maxExamples);
    return list.contains(example);
}

qint64 CategoryLearning::getTotalManualCorrections() const
{
    qint64 total = 0;
    for (const QList<LearnedExample>& list : examples)
        total += std::count_if(list.begin(), list.end(), [](const LearnedExample& e) { return e.isManualCorrection; });
    return total;
}

QJsonObject CategoryLearning::toJson(DateCoding dates) const
{
    QJsonObject byCategory;
    for (auto it = examples.cbegin(); it != examples.cend(); ++it) {
        QJsonArray list;
        for (const LearnedExample& example : it.value())
            list.append(example.toJson(dates));
        byCategory.insert(it.key(), list);
    }
    return JsonWriter(dates).set(u"examples", byCategory).object();
}

CategoryLearning CategoryLearning::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    const QJsonObject byCategory = r.childObject(u"examples");
    CategoryLearning learning;
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        const JsonReader category(QJsonObject{{it.key(), it.value()}}, dates);
        learning.examples.insert(it.key(), category.recordList<LearnedExample>(it.key()));
    }
    return learning;
}

size_t qHash(const CategoryLearning& learning, size_t seed)
{
    size_t result = seed;
    for (auto it = learning.examples.cbegin(); it != learning.examples.cend(); ++it)
        result = hashFields(result, it.key(), it.value());
    return result;
}

} // namespace qm
