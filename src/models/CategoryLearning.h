#pragma once

#include "core/DateCoding.h"
#include "models/LearnedExample.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <limits>

class QJsonObject;

namespace qm {

struct Email;

// The categorisation examples shown to the model, per category name, so later
// decisions follow the user's earlier ones. Each list keeps manual corrections
// first, then automatic examples, newest first within each group.
struct CategoryLearning
{
    // What an import passes as the cap: keep up to `importedCap` examples.
    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    static constexpr qint64 importedCap = 50;
    // Examples kept per category when a message teaches one.
    static constexpr qint64 learnedCap = 10;

    // Category name (exactly as passed, case-sensitive) to its examples.
    QMap<QString, QList<LearnedExample>> examples;

    // Records `email` under `category` at `now` and cuts that category's list to
    // `maxExamples` (50 when `unlimited`, none kept when 0 or less). No
    // duplicate check: the same message twice gives two entries.
    void addExample(const QString& category, const Email& email, bool isManualCorrection, qint64 maxExamples,
                    const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Adds `example` as it stands (its flag, time and labels kept) unless the
    // category already holds the same one (subject, sender, snippet and
    // time), then sorts and cuts as `addExample` does. True when added.
    bool mergeExample(const QString& category, const LearnedExample& example, qint64 maxExamples);

    // The number of manual corrections over all categories.
    [[nodiscard]] qint64 getTotalManualCorrections() const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // "examples" and every key of every example are required; one bad example
    // fails the whole record. Throws JsonDecodeError.
    [[nodiscard]] static CategoryLearning fromJson(const QJsonObject& object,
                                                   DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const CategoryLearning&, const CategoryLearning&) = default;
};

[[nodiscard]] size_t qHash(const CategoryLearning& learning, size_t seed = 0);

} // namespace qm
