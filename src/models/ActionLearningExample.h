#pragma once

#include "core/DateCoding.h"

#include <QDateTime>
#include <QString>

class QJsonObject;

namespace qm {

// One message the user decided did or did not need action, shown to the model
// as an example.
struct ActionLearningExample
{
    QString subject;
    // The sender's address only.
    QString from;
    // The first 100 characters of the plain body.
    QString bodySnippet;
    QDateTime timestamp;
    bool actionRequired = false;
    bool isManualCorrection = false;

    // The line a prompt shows: an optional check mark, the first 60 characters
    // of the subject in quotes and the sender's domain (the text after the last
    // "@", empty when the address ends in one).
    [[nodiscard]] QString displayString() const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key is required; throws JsonDecodeError.
    [[nodiscard]] static ActionLearningExample fromJson(const QJsonObject& object,
                                                        DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const ActionLearningExample&, const ActionLearningExample&) = default;
};

[[nodiscard]] size_t qHash(const ActionLearningExample& example, size_t seed = 0);

} // namespace qm
