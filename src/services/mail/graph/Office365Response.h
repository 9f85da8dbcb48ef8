#pragma once

#include "services/mail/graph/Office365Message.h"

#include <QByteArray>

namespace qm {

// One page of a Microsoft Graph message listing.
struct Office365Response
{
    // The page's messages in order, less those without an id (each logged).
    QList<Office365Message> value;
    // "@odata.nextLink": the absolute URL of the next page; none on the last.
    std::optional<QString> nextLink;

    [[nodiscard]] static Office365Response fromJson(const QJsonObject& object, DateCoding = {});
    // Throws JsonDecodeError for bytes that are not such a page.
    [[nodiscard]] static Office365Response decode(const QByteArray& data);
};

} // namespace qm
