#pragma once

#include "core/JsonCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace qm {

// A sender whose remote images are always loaded.
struct TrustedImageSender
{
    QUuid id;
    QString senderAddress;
    // May be empty.
    QString senderName;
    QDateTime dateAdded;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key is required; throws JsonDecodeError.
    [[nodiscard]] static TrustedImageSender fromJson(const QJsonObject& object,
                                                     DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const TrustedImageSender&, const TrustedImageSender&) = default;
};

[[nodiscard]] size_t qHash(const TrustedImageSender& sender, size_t seed = 0);

} // namespace qm
