/*
 * Turns one Microsoft Graph listing page into `Email` records. parsePage decodes the whole page,
 * then passes its messages through map in order and carries the next link along. map copies the
 * plain fields and fills the rest through headerValue and lastActionVerb, which answer none for
 * whatever is absent or unusable. No state is kept between calls apart from one constant pattern.
 */
#include "services/mail/graph/Office365MessageMapper.h"

#include "core/JsonCoding.h"
#include "services/content/EncodedWords.h"
#include "services/content/LinkExtractionService.h"
#include "services/mail/MailboxNames.h"

#include <QRegularExpression>

namespace qm::Office365MessageMapper {

namespace {

using namespace Qt::StringLiterals;

EmailAddress address(const Office365EmailAddress& recipient)
{
    return {recipient.emailAddress.name, recipient.emailAddress.address};
}

QList<EmailAddress> addresses(const QList<Office365EmailAddress>& recipients)
{
    QList<EmailAddress> result;
    result.reserve(recipients.size());
    for (const Office365EmailAddress& recipient : recipients)
        result.append(address(recipient));
    return result;
}

} // namespace

std::optional<QString> headerValue(const std::optional<QList<Office365InternetMessageHeader>>& headers,
                                   QStringView lowerCaseName)
{
    if (!headers)
        return std::nullopt;
    for (const Office365InternetMessageHeader& header : *headers) {
        // The first match wins, so of a header that occurs several times only the earliest in the
        // list is used. "Message-ID" matches "message-id".
        if (header.name.compare(lowerCaseName, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

std::optional<qint64> lastActionVerb(const std::optional<QList<Office365ExtendedProperty>>& properties)
{
    if (!properties)
        return std::nullopt;
    const auto property = std::find_if(properties->begin(), properties->end(),
                                       [](const Office365ExtendedProperty& p) { return p.id == u"Integer 0x1081"; });
    if (property == properties->end())
        return std::nullopt;
    // toLongLong alone ignores surrounding spaces, so " 102" would pass as 102; the pattern
    // refuses it first. It is static so that it is compiled once rather than for each message.
    static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
    if (!decimal.match(property->value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = property->value.toLongLong(&ok);
    // Digits can still overflow: "9223372036854775808" passes the pattern but is one above the
    // 64-bit maximum, so it gives none.
    return ok ? std::optional(value) : std::nullopt;
}

Email map(const Office365Message& message, const QUuid& accountId, const QString& accountEmail,
          const QDateTime& mappedAt)
{
    const auto& headers = message.internetMessageHeaders;
    const auto header = [&headers](QStringView name) { return headerValue(headers, name); };
    const auto names = MailboxNames::parseCategoryNames(message.categories.value_or(QStringList()));

    Email email;
    email.id = message.id;
    // Graph sends "" for a message without a subject, where Gmail leaves the
    // header out: both read the same.
    // Graph can pass encoded words on as the message carried them, as
    // Gmail always does.
    const QString subject = EncodedWords::decode(message.subject.value_or(QString()));
    // Trimming only decides whether the subject is blank; a subject with text keeps its outer
    // spaces.
    email.subject = subject.trimmed().isEmpty() ? u"(No Subject)"_s : subject;
    if (message.from)
        email.from = address(*message.from);
    email.to = addresses(message.toRecipients);
    email.cc = addresses(message.ccRecipients.value_or(QList<Office365EmailAddress>()));
    // Works on the names already in `email`, so it has to follow the assignments of from, to and
    // cc.
    EncodedWords::decodeDisplayNames(email);
    email.body = message.body ? message.body->content : QString();
    email.bodyFormat = message.body ? message.body->contentType : std::nullopt;
    email.snippet = message.bodyPreview.value_or(QString());
    // `mappedAt` is the same for the whole page, so messages without a readable time all share it.
    email.receivedDate = json::parseIso8601(message.receivedDateTime).value_or(mappedAt);
    email.category = names.category;
    email.secondaryLabels = names.secondaryLabels;
    // An absent category list and an empty one both give no labels here.
    email.labels = message.categories.value_or(QStringList());
    // The version vouches for the names only when they came with it.
    email.labelsVersion = message.categories ? message.etag : std::nullopt;
    email.isRead = message.isRead;
    email.hasAttachments = message.hasAttachments;
    email.providerAccountId = accountId;
    email.inInbox = true;
    email.conversationId = message.conversationId;
    email.messageId = header(u"message-id");
    email.inReplyTo = header(u"in-reply-to");
    email.references = header(u"references");
    // Both sides are lower-cased, so letter case cannot hide the user's own address. A message
    // without a sender does not count as sent by the user.
    email.isSentByUser = message.from && message.from->emailAddress.address.toLower() == accountEmail.toLower();
    email.lastActionVerb = lastActionVerb(message.singleValueExtendedProperties);
    email.replyTo = header(u"reply-to");
    email.returnPath = header(u"return-path");
    email.authenticationResults = header(u"authentication-results");
    email.xMailer = header(u"x-mailer");
    // Reads email.body, so the body must be set first.
    email.extractedLinkDomains = LinkExtractionService::extractLinkDomains(email.body);
    return email;
}

Page parsePage(const QByteArray& data, const QUuid& accountId, const QString& accountEmail, const QDateTime& mappedAt)
{
    const Office365Response response = Office365Response::decode(data);
    Page page;
    page.emails.reserve(response.value.size());
    for (const Office365Message& message : response.value)
        page.emails.append(map(message, accountId, accountEmail, mappedAt));
    // Set even when the page yielded no messages, so an empty page does not by itself end the
    // listing.
    page.nextLink = response.nextLink;
    return page;
}

} // namespace qm::Office365MessageMapper
