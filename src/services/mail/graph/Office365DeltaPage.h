#pragma once

#include "models/Email.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

// The two Microsoft Graph delta feeds the program follows.
enum class Office365DeltaFeed { inbox, sentItems };

// One page of an Office 365 delta feed. Items are read leniently, one member
// at a time: a member of an unexpected JSON type counts as absent, so one odd
// item never costs the rest of the page. Mapped items keep feed order.
struct Office365DeltaPage
{
    // Changed or added messages, mapped whole (not as differences).
    QList<Email> messages;
    // Ids of items marked "@removed" (deleted or moved out of the folder).
    QStringList removedIds;
    std::optional<QString> nextLink;
    // Read only from a page without a next link.
    std::optional<QString> deltaLink;

    // Throws JsonDecodeError when `data` is not JSON. None when it is JSON
    // but no feed page: not an object, or no "value" array of objects.
    // `accountEmail` decides which senders are the user; `mappedAt` stands
    // in for a received time that is missing or does not parse.
    [[nodiscard]] static std::optional<Office365DeltaPage> read(const QByteArray& data, Office365DeltaFeed feed,
                                                                const QUuid& accountId, const QString& accountEmail,
                                                                const QDateTime& mappedAt);

    // One message item of the feed (an item without a text "id" is not one).
    [[nodiscard]] static Email mapItem(const QJsonObject& item, Office365DeltaFeed feed, const QUuid& accountId,
                                       const QString& accountEmail, const QDateTime& mappedAt);
};

} // namespace qm
