#pragma once

#include "core/DateCoding.h"
#include "models/ActionLearningExample.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace qm {

struct Email;

// Examples that teach the model when a message needs action: messages the user
// turned into tasks (positive) and detected tasks the user dismissed (negative).
struct ActionLearning
{
    QList<ActionLearningExample> positiveExamples;
    QList<ActionLearningExample> negativeExamples;

    // Records `email` at the front of the positive list (`actionRequired`) or
    // the negative one, replacing any entry of that list with the same subject
    // and sender, and trims the list to `maxExamples` (manual corrections
    // first, then newest first) when it grew longer.
    void addExample(const Email& email, bool actionRequired, qint64 maxExamples,
                    const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The prompt block "ACTION EXAMPLES FROM YOUR EMAILS:" with at most
    // `maxExamples` lines: up to four manual examples of each list, topped up
    // with automatic ones; none when there is no example to show.
    [[nodiscard]] std::optional<QString> buildPromptSection(qint64 maxExamples) const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Both lists are required; throws JsonDecodeError.
    [[nodiscard]] static ActionLearning fromJson(const QJsonObject& object,
                                                 DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const ActionLearning&, const ActionLearning&) = default;
};

[[nodiscard]] size_t qHash(const ActionLearning& learning, size_t seed = 0);

} // namespace qm
