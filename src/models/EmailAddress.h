#pragma once

#include "core/DateCoding.h"

#include <QString>
#include <QStringView>

#include <optional>

class QJsonObject;

namespace qm {

// A mail address with an optional display name; compared by value.
struct EmailAddress
{
    std::optional<QString> name;
    QString address;

    // Whether the address names anyone: a message whose sender address is
    // empty or blank has no sender to list, group or answer.
    [[nodiscard]] bool isUsable() const { return isUsableAddress(address); }
    [[nodiscard]] static bool isUsableAddress(QStringView address);

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // "address" is required, "name" optional; throws JsonDecodeError.
    [[nodiscard]] static EmailAddress fromJson(const QJsonObject& object,
                                               DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const EmailAddress&, const EmailAddress&) = default;
};

[[nodiscard]] size_t qHash(const EmailAddress& address, size_t seed = 0);

} // namespace qm
