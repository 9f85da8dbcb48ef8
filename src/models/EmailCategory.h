#pragma once

#include "core/DateCoding.h"

#include <QString>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

// One of the user's primary categories. The colour is kept as "#RRGGBB" text
// (Color::toHex) and drawn through Color::fromHex.
struct EmailCategory
{
    QUuid id;
    QString name;
    // What belongs in the category, as given to the model.
    std::optional<QString> description;
    QString colorHex;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // "id", "name" and "colorHex" are required; throws JsonDecodeError.
    [[nodiscard]] static EmailCategory fromJson(const QJsonObject& object,
                                                DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const EmailCategory&, const EmailCategory&) = default;
};

[[nodiscard]] size_t qHash(const EmailCategory& category, size_t seed = 0);

} // namespace qm
