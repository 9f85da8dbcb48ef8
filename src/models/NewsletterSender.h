#pragma once

#include "models/UnsubscribeLinkResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

// A sender whose stored mail looks like a newsletter. There is at most one per
// address; look senders up by `senderAddress`, never by the whole record.
struct NewsletterSender
{
    QUuid id;
    // Lower case.
    QString senderAddress;
    // Never empty: at worst the address itself.
    QString senderName;
    qint64 emailCount = 0;
    QDateTime lastEmailDate;
    // Up to three subjects of the newest messages, newest first.
    QStringList sampleSubjects;
    // None when no search outcome was ever recorded.
    std::optional<UnsubscribeLinkResult> unsubscribeResult;

    friend bool operator==(const NewsletterSender&, const NewsletterSender&) = default;
};

[[nodiscard]] size_t qHash(const NewsletterSender& sender, size_t seed = 0);

} // namespace qm
