#pragma once

#include "core/DateCoding.h"
#include "models/BodyFormat.h"
#include "models/EmailAddress.h"
#include "models/EmailKey.h"
#include "models/PhishingSignal.h"
#include "models/SecondaryLabel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

// One message as the program keeps it. Every member is an implicitly shared Qt
// type or a small value, so copies are cheap and copy-on-write. The body is
// plain text in memory and encrypted only at rest.
//
// Identity: in lists a message is its `id`; everywhere messages are matched
// (store, caches, tasks, provider calls) it is `key()`, the id together with
// the owning account. Equality and hashing cover all 34 fields.
struct Email
{
    QString id;
    QString subject;
    EmailAddress from;
    QList<EmailAddress> to;
    QList<EmailAddress> cc;
    // As fetched: HTML or plain text.
    QString body;
    // What the service said `body` is; none for a message kept before that
    // was recorded, whose body is judged by its markup.
    std::optional<BodyFormat> bodyFormat;
    QString snippet;
    QDateTime receivedDate;
    // The primary category's name; none while uncategorised.
    std::optional<QString> category;
    QList<SecondaryLabel> secondaryLabels;
    QList<QUuid> customLabelIds;
    bool isRead = false;
    bool hasAttachments = false;
    // Category or label names the message carries at its provider.
    QStringList labels;
    // The provider's version of the message that `labels` were read at
    // (Graph's "@odata.etag"): a write of the names is made on condition that
    // the message is still at it. None where the names were not read with
    // one (Gmail, a sent message, a message kept before versions were).
    std::optional<QString> labelsVersion;
    QUuid providerAccountId;
    // None when never determined.
    std::optional<bool> inInbox;
    // When the message was found to have left the inbox.
    std::optional<QDateTime> archivedAt;
    std::optional<QString> aiSummary;
    std::optional<QString> conversationId;
    std::optional<QString> messageId;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    bool isSentByUser = false;
    // The provider's code of the last reply or forward; 64-bit wherever it is kept.
    std::optional<qint64> lastActionVerb;
    std::optional<QString> replyTo;
    std::optional<QString> returnPath;
    std::optional<QString> authenticationResults;
    std::optional<QString> xMailer;
    QStringList extractedLinkDomains;
    QList<PhishingSignal> phishingSignals;
    PhishingRisk phishingRisk = PhishingRisk::none;
    std::optional<QString> phishingLLMReason;

    [[nodiscard]] EmailKey key() const { return {id, providerAccountId}; }

    // Every key in declaration order; optionals only when they hold a value.
    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Eight keys are required (id, subject, from, to, body, snippet,
    // receivedDate, providerAccountId); the rest default when absent or null.
    // All or nothing: one bad element of any list fails the record. Throws JsonDecodeError.
    [[nodiscard]] static Email fromJson(const QJsonObject& object, DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const Email&, const Email&) = default;
};

[[nodiscard]] size_t qHash(const Email& email, size_t seed = 0);

} // namespace qm
