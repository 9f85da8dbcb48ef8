#pragma once

#include "core/DateCoding.h"
#include "models/SecondaryLabel.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QJsonObject;

namespace qm {

// One categorisation the program remembers to show the model in later prompts.
struct LearnedExample
{
    QString subject;
    // The sender's address only, without the display name.
    QString from;
    // The first 100 characters of the plain body.
    QString bodySnippet;
    // When the example was recorded, not when the message arrived.
    QDateTime timestamp;
    // The user chose the category or labels (rather than the model).
    bool isManualCorrection = false;
    QList<SecondaryLabel> secondaryLabels;

    // The line a prompt shows: an optional check mark, the quoted subject, the
    // sender's domain and the labels. Snippet and time never appear.
    [[nodiscard]] QString displayString() const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key is required; throws JsonDecodeError.
    [[nodiscard]] static LearnedExample fromJson(const QJsonObject& object,
                                                 DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const LearnedExample&, const LearnedExample&) = default;
};

[[nodiscard]] size_t qHash(const LearnedExample& example, size_t seed = 0);

} // namespace qm
