#pragma once

#include "core/DateCoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Gmail message records as a message get with "format=full" returns them.
// Decoded strictly (a required member missing, null or of the wrong JSON type
// fails the message); members the program does not read are ignored.

struct GmailHeader
{
    QString name;
    QString value;

    [[nodiscard]] static GmailHeader fromJson(const QJsonObject& object, DateCoding = {});
};

struct GmailBody
{
    // base64url of the part's content bytes.
    std::optional<QString> data;

    [[nodiscard]] static GmailBody fromJson(const QJsonObject& object, DateCoding = {});
};

// A MIME part; parts nest to any depth.
struct GmailPart
{
    std::optional<QString> mimeType;
    // The part's own headers; read for the charset of its text.
    std::optional<QList<GmailHeader>> headers;
    // Present and not empty for attachments.
    std::optional<QString> filename;
    std::optional<GmailBody> body;
    std::optional<QList<GmailPart>> parts;

    [[nodiscard]] static GmailPart fromJson(const QJsonObject& object, DateCoding = {});
};

// The message's top MIME part.
struct GmailPayload
{
    QList<GmailHeader> headers;
    std::optional<GmailBody> body;
    std::optional<QList<GmailPart>> parts;
    // Which of its parts is the message text depends on the multipart kind.
    std::optional<QString> mimeType;

    [[nodiscard]] static GmailPayload fromJson(const QJsonObject& object, DateCoding = {});
};

struct GmailMessage
{
    QString id;
    QString threadId;
    QString snippet;
    GmailPayload payload;
    // Milliseconds since 1970 as decimal text.
    QString internalDate;
    std::optional<QStringList> labelIds;

    [[nodiscard]] static GmailMessage fromJson(const QJsonObject& object, DateCoding = {});
    // Throws JsonDecodeError for bytes that are not such a message.
    [[nodiscard]] static GmailMessage decode(const QByteArray& data);
};

// The value of the first header named `lowerCaseName` (compared lower-cased),
// exactly as received; none when there is no such header.
[[nodiscard]] std::optional<QString> headerValue(const QList<GmailHeader>& headers, QStringView lowerCaseName);

} // namespace qm
