#pragma once

#include "models/Email.h"
#include "services/mail/gmail/GmailMessage.h"

#include <QHash>
#include <QUuid>

namespace qm {

// Turns a Gmail message read in the full format into an `Email`. Pure and
// thread-safe: runs off the main thread for large pages.
namespace GmailMessageMapper {

// A label map: Gmail label id to label name.
using LabelMap = QHash<QString, QString>;

// A message's text and what the type of the part it came from says it is
// (none for a part of another type).
struct BodyText
{
    QString text;
    std::optional<BodyFormat> format;

    friend bool operator==(const BodyText&, const BodyText&) = default;
};

// Every field of the record: headers by name in any letter case, the body
// (HTML preferred) and its link domains, the category and secondary labels
// from the names of the message's user labels ("Label_" ids found in
// `labelCache`), read and sent flags from the "UNREAD" and "SENT" labels, the
// received date from "internalDate". Never fails.
[[nodiscard]] Email map(const GmailMessage& message, const QUuid& accountId, const LabelMap& labelCache);

// "internalDate" (decimal milliseconds since 1970, fractions allowed) as a
// UTC time; the epoch itself for text that is not such a number as a whole.
[[nodiscard]] QDateTime receivedDate(const QString& internalDate);

// The sender header's value as one address (see EmailAddressParser::parseAddress).
[[nodiscard]] EmailAddress parseEmailAddress(const QString& value);

// A recipient header's value as a list (see EmailAddressParser::parseAddressList).
[[nodiscard]] QList<EmailAddress> parseEmailAddresses(const QString& value);

// The message text: the payload's own body when it decodes to text, else
// the parts' text, searched to any depth: inside multipart/alternative HTML
// over plain text and the last of each kind; inside any other multipart the
// first part that yields text. Empty when there is none. Each body is read
// in the charset its part declares, UTF-8 when it declares none. When no text
// decodes cleanly, the one that would have been chosen is read with
// replacement characters for its bad bytes.
[[nodiscard]] BodyText extractGmailBody(const GmailPayload& payload);

// base64url data (line breaks ignored) decoded and read in `charset` (UTF-8
// when empty or unknown); none when the data or the text is invalid, cut off
// inside a character, or empty.
[[nodiscard]] std::optional<QString> decodeBodyData(const QString& data, const QByteArray& charset = {});

// True when any part, at any depth, carries a file name.
[[nodiscard]] bool hasAttachments(const GmailPayload& payload);

} // namespace GmailMessageMapper

} // namespace qm
