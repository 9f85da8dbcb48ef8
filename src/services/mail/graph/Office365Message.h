#pragma once

#include "core/DateCoding.h"
#include "models/BodyFormat.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Microsoft Graph message records as the inbox listing receives them. A
// member of the wrong JSON type, or a missing flag, fails the record and, with
// it, the page that holds it. Texts and lists that Exchange leaves out or sends
// as null on drafts, delivery reports and calendar items read as empty, so one
// such message does not cost the page. Members the program does not read are
// ignored. Dates stay text.

struct EmailAddressDetails
{
    std::optional<QString> name;
    // Empty when the service names none.
    QString address;

    [[nodiscard]] static EmailAddressDetails fromJson(const QJsonObject& object, DateCoding = {});
};

struct Office365EmailAddress
{
    EmailAddressDetails emailAddress;

    [[nodiscard]] static Office365EmailAddress fromJson(const QJsonObject& object, DateCoding = {});
};

struct Office365Body
{
    // HTML or plain text, as `contentType` says.
    QString content;
    // "html" or "text"; none when Graph names neither.
    std::optional<BodyFormat> contentType;

    [[nodiscard]] static Office365Body fromJson(const QJsonObject& object, DateCoding = {});
    // The "contentType" of a body record, in either letter case; none for
    // any other value, which leaves the body to be judged by its markup.
    [[nodiscard]] static std::optional<BodyFormat> formatOf(const QJsonObject& object);
};

struct Office365InternetMessageHeader
{
    QString name;
    QString value;

    [[nodiscard]] static Office365InternetMessageHeader fromJson(const QJsonObject& object, DateCoding = {});
};

struct Office365ExtendedProperty
{
    QString id;
    QString value;

    [[nodiscard]] static Office365ExtendedProperty fromJson(const QJsonObject& object, DateCoding = {});
};

struct Office365Message
{
    QString id;
    std::optional<QString> subject;
    // Optional: drafts and some system messages carry no sender, and one such
    // message must not fail the page it is on.
    std::optional<Office365EmailAddress> from;
    QList<Office365EmailAddress> toRecipients;
    std::optional<QList<Office365EmailAddress>> ccRecipients;
    std::optional<QString> bodyPreview;
    // ISO 8601 text as sent; empty when the service sends none.
    QString receivedDateTime;
    bool isRead = false;
    bool hasAttachments = false;
    std::optional<Office365Body> body;
    std::optional<QStringList> categories;
    // The message's version ("@odata.etag"), which Graph sends with every message.
    std::optional<QString> etag;
    std::optional<QString> conversationId;
    std::optional<QList<Office365InternetMessageHeader>> internetMessageHeaders;
    std::optional<QList<Office365ExtendedProperty>> singleValueExtendedProperties;

    [[nodiscard]] static Office365Message fromJson(const QJsonObject& object, DateCoding = {});
};

} // namespace qm
