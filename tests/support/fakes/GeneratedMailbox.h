#pragma once

#include "models/EmailProvider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <random>

namespace qm::test {

// A date as the "Date" header writes it, in UTC.
[[nodiscard]] QString rfc2822(const QDateTime& date);

// Mail made up from a seed, in the providers' own formats: Graph message
// objects and Gmail messages in the full format. The same seed and the same
// calls give the same messages, ids included, so a failing run can be
// replayed. Senders and subjects are mixed: colleagues, friends, shops with
// invoices and receipts, development notifications, newsletters (with
// "List-Unsubscribe"), service alerts, urgent outages, to-dos, school news,
// and phishing that imitates a payment service. Each subject comes from one
// topic, and `categoryForSubject` names the category that topic stands for.
class GeneratedMailbox
{
public:
    enum class Folder { inbox, sent };

    struct Message
    {
        EmailProvider provider;
        Folder folder = Folder::inbox;
        // Graph: a message object; Gmail: a message in the full format
        // (without "historyId", which the mailbox gives it).
        QJsonObject json;
    };

    // `office365Address` and `gmailAddress` are the mailboxes' own: the
    // recipients of inbox mail and the senders of sent mail.
    GeneratedMailbox(quint64 seed, QString office365Address, QString gmailAddress);

    // `count` messages split at random between the two accounts, received
    // at random between `days` days and an hour before `now`, oldest first.
    [[nodiscard]] QList<Message> initial(int count, int days, const QDateTime& now);
    // One more message of `provider`'s account, received (or sent) at `at`.
    [[nodiscard]] Message next(EmailProvider provider, Folder folder, const QDateTime& at);

    // The category (one of the program's default ones) that the topic of a
    // generated subject stands for; "Other" for any other subject.
    [[nodiscard]] static QString categoryForSubject(const QString& subject);

private:
    struct Content;

    [[nodiscard]] Content content(Folder folder);
    [[nodiscard]] QJsonObject graphMessage(const Content& content, const QDateTime& at);
    [[nodiscard]] QJsonObject gmailMessage(const Content& content, const QDateTime& at);
    [[nodiscard]] quint64 below(quint64 bound);

    quint64 m_seed;
    QString m_office365Address;
    QString m_gmailAddress;
    std::mt19937_64 m_random;
    int m_serial = 0;
};

} // namespace qm::test
