#pragma once

#include "core/DateCoding.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

// A sender the user wants to keep receiving; newsletter detection skips it.
// Addresses are compared without regard to letter case by its users.
struct PreferredSender
{
    QUuid id;
    QString senderAddress;
    // May be empty.
    QString senderName;
    std::optional<QString> note;
    QDateTime dateAdded;

    // "Name <address>" when the name is set and differs from the address
    // (case-sensitively); the address alone otherwise.
    [[nodiscard]] QString displayName() const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key but "note" is required; throws JsonDecodeError.
    [[nodiscard]] static PreferredSender fromJson(const QJsonObject& object,
                                                  DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const PreferredSender&, const PreferredSender&) = default;
};

[[nodiscard]] size_t qHash(const PreferredSender& sender, size_t seed = 0);

} // namespace qm
