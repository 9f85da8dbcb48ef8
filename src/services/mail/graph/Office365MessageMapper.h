#pragma once

#include "models/Email.h"
#include "services/mail/graph/Office365Response.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace qm {

// Turns Microsoft Graph listing pages into `Email` records. Pure and
// thread-safe: a 500-message page is decoded off the main thread.
namespace Office365MessageMapper {

struct Page
{
    QList<Email> emails;
    // The page's "@odata.nextLink"; none on the last page.
    std::optional<QString> nextLink;
};

// Decodes one page and maps its messages in order. Throws JsonDecodeError
// when the page does not decode; nothing of such a page is returned.
// `accountEmail` is the mailbox read (a shared mailbox's own address); a
// message whose sender has that address counts as sent by the user.
// `mappedAt` stands in for a received time that does not parse. A message's
// categories, the user's own among them, are its `labels` as fetched: a
// write-back made right after the fetch keeps the user's own from them.
[[nodiscard]] Page parsePage(const QByteArray& data, const QUuid& accountId, const QString& accountEmail,
                             const QDateTime& mappedAt);

[[nodiscard]] Email map(const Office365Message& message, const QUuid& accountId, const QString& accountEmail,
                        const QDateTime& mappedAt);

// The value of the first header named `lowerCaseName` (compared lower-cased),
// exactly as received; none when there is no such header.
[[nodiscard]] std::optional<QString> headerValue(const std::optional<QList<Office365InternetMessageHeader>>& headers,
                                                 QStringView lowerCaseName);

// The last verb executed on the message: the "Integer 0x1081" property's
// value when it is a whole decimal number (optional sign, digits only) that
// fits 64 bits; none otherwise.
[[nodiscard]] std::optional<qint64> lastActionVerb(const std::optional<QList<Office365ExtendedProperty>>& properties);

} // namespace Office365MessageMapper

} // namespace qm
