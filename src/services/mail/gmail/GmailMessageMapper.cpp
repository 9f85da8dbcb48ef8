#include "services/mail/gmail/GmailMessageMapper.h"

#include "core/Base64Url.h"
#include "core/Utf8.h"
#include "services/content/EncodedWords.h"
#include "services/content/HTMLText.h"
#include "services/content/LinkExtractionService.h"
#include "services/mail/EmailAddressParser.h"
#include "services/mail/MailboxNames.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace qm::GmailMessageMapper {

namespace {

using namespace Qt::StringLiterals;

QByteArray charsetOf(const std::optional<QList<GmailHeader>>& headers)
{
    if (!headers)
        return {};
    const auto contentType = headerValue(*headers, u"content-type");
    if (!contentType)
        return {};
    static const QRegularExpression pattern(uR"(charset\s*=\s*"?([^";\s]+))"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(*contentType);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// The strict reading is tried on every candidate first; only when none
// passes is the best one read with replacement characters, so that one bad
// byte does not leave the message without text.
enum class Decoding { strict, lenient };

// Stateless decoding: a stateful decoder keeps a sequence cut off at the end
// back without an error, and the text would silently lose its tail.
std::optional<QString> decodedText(const QByteArray& bytes, const QByteArray& charset, Decoding decoding)
{
    if (!charset.isEmpty() && QStringConverter::encodingForName(charset) != QStringConverter::Utf8) {
        QStringDecoder decoder(charset, QStringConverter::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (decoder.hasError() && decoding == Decoding::strict)
                return std::nullopt;
            return text;
        }
    }
    if (decoding == Decoding::lenient)
        return QString::fromUtf8(bytes);
    return Utf8::decode(bytes);
}

std::optional<QString> bodyText(const QString& data, const QByteArray& charset, Decoding decoding)
{
    const auto bytes = Base64Url::decode(data);
    if (!bytes)
        return std::nullopt;
    auto text = decodedText(*bytes, charset, decoding);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> decodedBody(const std::optional<GmailBody>& body, const QByteArray& charset, Decoding decoding)
{
    if (!body || !body->data)
        return std::nullopt;
    return bodyText(*body->data, charset, decoding);
}

bool looksLikeHtml(const QString& text)
{
    return text.contains(u"<html"_s) || text.contains(u"<body"_s) || text.contains(u"<div"_s);
}

// What a part's type says its text is; none for any other type.
std::optional<BodyFormat> formatOf(const std::optional<QString>& mimeType)
{
    if (mimeType == u"text/html")
        return BodyFormat::html;
    if (mimeType == u"text/plain")
        return BodyFormat::plain;
    return std::nullopt;
}

// The decoded text of a part's own data, with what its type says it is.
std::optional<BodyText> decodedPart(const std::optional<GmailBody>& body,
                                    const std::optional<QList<GmailHeader>>& headers,
                                    const std::optional<QString>& mimeType, Decoding decoding)
{
    std::optional<QString> text = decodedBody(body, charsetOf(headers), decoding);
    if (!text)
        return std::nullopt;
    return BodyText{std::move(*text), formatOf(mimeType)};
}

// A text the walk may choose: a part's own data, decoded only when needed
// (mail bodies are large and the plain alternative usually loses), or the
// already chosen text of nested parts.
struct Candidate
{
    const GmailPart* part = nullptr;
    BodyText nested;

    [[nodiscard]] std::optional<BodyText> text(Decoding decoding) const
    {
        if (!part)
            return nested;
        return decodedPart(part->body, part->headers, part->mimeType, decoding);
    }
};

// The last candidate of the list that yields text.
BodyText lastText(const QList<Candidate>& candidates, Decoding decoding)
{
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (auto text = it->text(decoding))
            return std::move(*text);
    }
    return {};
}

BodyText textOfParts(const std::optional<QString>& mimeType, const QList<GmailPart>& parts, Decoding decoding);

bool isText(const GmailPart& part)
{
    return formatOf(part.mimeType).has_value();
}

// Every part renders the same message: HTML over plain text, the last of
// each kind (the richest) first.
BodyText richestAlternative(const QList<GmailPart>& parts, Decoding decoding)
{
    QList<Candidate> html;
    QList<Candidate> plain;
    for (const GmailPart& part : parts) {
        if (isText(part))
            (formatOf(part.mimeType) == BodyFormat::html ? html : plain).append(Candidate{&part, {}});
        if (!part.parts)
            continue;
        BodyText nested = textOfParts(part.mimeType, *part.parts, decoding);
        if (nested.text.isEmpty())
            continue;
        // Ranked by how it reads; it stays what its own part said it is.
        (looksLikeHtml(nested.text) ? html : plain).append(Candidate{nullptr, std::move(nested)});
    }
    BodyText chosen = lastText(html, decoding);
    return chosen.text.isEmpty() ? lastText(plain, decoding) : chosen;
}

// The first part that yields text is the message; what follows it is an
// attachment, a signature, a list footer or a returned message.
BodyText firstText(const QList<GmailPart>& parts, Decoding decoding)
{
    for (const GmailPart& part : parts) {
        if (isText(part)) {
            if (auto text = decodedPart(part.body, part.headers, part.mimeType, decoding))
                return std::move(*text);
        }
        if (!part.parts)
            continue;
        BodyText nested = textOfParts(part.mimeType, *part.parts, decoding);
        if (!nested.text.isEmpty())
            return nested;
    }
    return {};
}

// Only multipart/alternative offers the same message several times; mixed,
// related, signed, digest, report and unknown kinds put the message first.
BodyText textOfParts(const std::optional<QString>& mimeType, const QList<GmailPart>& parts, Decoding decoding)
{
    const bool alternative = mimeType && mimeType->compare(u"multipart/alternative"_s, Qt::CaseInsensitive) == 0;
    return alternative ? richestAlternative(parts, decoding) : firstText(parts, decoding);
}

bool anyAttachment(const QList<GmailPart>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const GmailPart& part) {
        return !part.filename.value_or(QString()).isEmpty() || (part.parts && anyAttachment(*part.parts));
    });
}

// Sign, digits with at most one point and a digit on one side of it, and an
// optional exponent. Read by hand in one pass: a pattern with two digit runs
// backtracks quadratically over a long run of digits that ends wrongly.
bool isDecimalNumber(QStringView text)
{
    qsizetype i = 0;
    const auto skipDigits = [text, &i] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i > start;
    };
    const auto skip = [text, &i](QStringView characters) {
        if (i < text.size() && characters.contains(text[i]))
            ++i;
    };
    skip(u"+-");
    bool mantissa = skipDigits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        mantissa = skipDigits() || mantissa;
    }
    if (!mantissa)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        skip(u"+-");
        if (!skipDigits())
            return false;
    }
    return i == text.size();
}

QStringList userLabelNames(const std::optional<QStringList>& labelIds, const LabelMap& labelCache)
{
    QStringList names;
    if (!labelIds)
        return names;
    for (const QString& id : *labelIds) {
        if (!id.startsWith(u"Label_"_s))
            continue;
        const auto it = labelCache.constFind(id);
        if (it != labelCache.constEnd())
            names.append(*it);
    }
    return names;
}

} // namespace

QDateTime receivedDate(const QString& internalDate)
{
    // Made once: every fetched message asks for the zone.
    static const QTimeZone utc = QTimeZone::utc();
    // Gmail writes whole milliseconds: up to 15 digits are read exactly as
    // the double they would be parsed into.
    constexpr qsizetype exactDigits = 15;
    if (!internalDate.isEmpty() && internalDate.size() <= exactDigits
        && std::all_of(internalDate.cbegin(), internalDate.cend(), [](QChar c) { return c.isDigit() && c < u'\x80'; }))
        return QDateTime::fromMSecsSinceEpoch(internalDate.toLongLong(), utc);
    bool ok = false;
    const double milliseconds = isDecimalNumber(internalDate) ? internalDate.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.64e18)
        return QDateTime::fromMSecsSinceEpoch(0, utc);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(milliseconds)), utc);
}

EmailAddress parseEmailAddress(const QString& value)
{
    return EmailAddressParser::parseAddress(value);
}

QList<EmailAddress> parseEmailAddresses(const QString& value)
{
    return EmailAddressParser::parseAddressList(value);
}

std::optional<QString> decodeBodyData(const QString& data, const QByteArray& charset)
{
    return bodyText(data, charset, Decoding::strict);
}

BodyText extractGmailBody(const GmailPayload& payload)
{
    for (const Decoding decoding : {Decoding::strict, Decoding::lenient}) {
        if (auto own = decodedPart(payload.body, payload.headers, payload.mimeType, decoding))
            return std::move(*own);
        BodyText found = payload.parts ? textOfParts(payload.mimeType, *payload.parts, decoding) : BodyText();
        if (!found.text.isEmpty())
            return found;
    }
    return {};
}

bool hasAttachments(const GmailPayload& payload)
{
    return payload.parts && anyAttachment(*payload.parts);
}

Email map(const GmailMessage& message, const QUuid& accountId, const LabelMap& labelCache)
{
    const QList<GmailHeader>& headers = message.payload.headers;
    const auto header = [&headers](QStringView name) { return headerValue(headers, name); };
    const QStringList labelIds = message.labelIds.value_or(QStringList());
    const auto names = MailboxNames::parseCategoryNames(userLabelNames(message.labelIds, labelCache));

    Email email;
    email.id = message.id;
    // An empty Subject header reads as a missing one, as Graph's "" does.
    const QString subject = EncodedWords::decode(header(u"subject").value_or(QString()));
    email.subject = subject.trimmed().isEmpty() ? u"(No Subject)"_s : subject;
    email.from = parseEmailAddress(header(u"from").value_or(QString()));
    email.to = parseEmailAddresses(header(u"to").value_or(QString()));
    email.cc = parseEmailAddresses(header(u"cc").value_or(QString()));
    // Read as names after the addresses are parted: a decoded name may hold
    // the commas and quotes that part them.
    EncodedWords::decodeDisplayNames(email);
    BodyText body = extractGmailBody(message.payload);
    email.body = std::move(body.text);
    email.bodyFormat = body.format;
    // Gmail writes the snippet with HTML's character references ("&#39;").
    email.snippet = HTMLText::decodeCharacterReferences(message.snippet);
    email.receivedDate = receivedDate(message.internalDate);
    email.category = names.category;
    email.secondaryLabels = names.secondaryLabels;
    email.isRead = !labelIds.contains(u"UNREAD"_s);
    email.hasAttachments = hasAttachments(message.payload);
    email.providerAccountId = accountId;
    email.inInbox = true;
    email.conversationId = message.threadId;
    email.messageId = header(u"message-id");
    email.inReplyTo = header(u"in-reply-to");
    email.references = header(u"references");
    email.isSentByUser = labelIds.contains(u"SENT"_s);
    email.replyTo = header(u"reply-to");
    email.returnPath = header(u"return-path");
    email.authenticationResults = header(u"authentication-results");
    email.xMailer = header(u"x-mailer");
    email.extractedLinkDomains = LinkExtractionService::extractLinkDomains(email.body);
    return email;
}

} // namespace qm::GmailMessageMapper
