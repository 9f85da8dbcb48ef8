/*
 * Derives reply and forward facts for mail threads in two ways. The batch path groups the given
 * messages by account and conversation id, sorts each group by date and gives its members one
 * shared summary, without reading the store. The timeline path fetches a single thread from the
 * store and turns each message into an event. Both tell a sent forward from a sent reply by
 * isForwardSubject, so a change to its prefixes alters both.
 */
#include "services/content/ConversationService.h"

#include "models/Email.h"
#include "services/store/DatabaseService.h"

#include <QSet>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qint64 replyVerb = 261;
constexpr qint64 forwardVerb = 262;

// Tested in this order; "I: " and "In: " need their blank to stay apart from
// ordinary words.
constexpr std::array<QStringView, 22> forwardPrefixes{
    u"Fw:",  u"Fwd:", u"FW:",  u"FWD:",    u"WG:",     u"Wg:", u"TR:", u"Tr:", u"RV:", u"Rv:", u"ENC:",
    u"Enc:", u"I: ",  u"In: ", u"Doorst:", u"DOORST:", u"VB:", u"Vb:", u"VS:", u"Vs:", u"PD:", u"Pd:",
};

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Lets ids match whether or not they were written in angle brackets: x1 inside brackets and a bare
// x1 compare equal. Both sides of a comparison must pass through here. Letter case is kept.
QString normalisedMessageId(const QString& value)
{
    QString id = value.trimmed();
    if (id.size() >= 2 && id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.sliced(1, id.size() - 2);
    return id;
}

// The ids of one direction only, to be matched by answersOneOf against the replies of the other.
// Messages without a Message-ID are left out.
QSet<QString> messageIds(const QList<const Email*>& messages, bool sent)
{
    QSet<QString> ids;
    for (const Email* email : messages) {
        if (email->isSentByUser == sent && email->messageId)
            ids.insert(normalisedMessageId(*email->messageId));
    }
    return ids;
}

// Some message of direction `sent` answers one of `ids` by In-Reply-To.
bool answersOneOf(const QList<const Email*>& messages, bool sent, const QSet<QString>& ids)
{
    return std::any_of(messages.cbegin(), messages.cend(), [sent, &ids](const Email* email) {
        return email->isSentByUser == sent && email->inReplyTo && ids.contains(normalisedMessageId(*email->inReplyTo));
    });
}

// Looks at messages of both directions, unlike the link and subject tests.
bool carriesVerb(const QList<const Email*>& messages, qint64 verb)
{
    return std::any_of(messages.cbegin(), messages.cend(),
                       [verb](const Email* email) { return email->lastActionVerb == verb; });
}

// With `forward` false this asks for a sent message that lacks the prefix, which is not the
// opposite of asking with true: a thread holding one sent message of each sort satisfies both.
bool sentWithForwardSubject(const QList<const Email*>& messages, bool forward)
{
    return std::any_of(messages.cbegin(), messages.cend(), [forward](const Email* email) {
        return email->isSentByUser && ConversationService::isForwardSubject(email->subject) == forward;
    });
}

// Needs the messages in ascending date order, because the backward search takes the first sent
// message it meets as the latest. A received message that answers a sent one by id settles the
// matter whatever the dates; otherwise dates decide. With a message sent at 10:00, one received at
// 10:01 counts and one received at 10:00 does not.
bool hasNewReply(const QList<const Email*>& sorted)
{
    if (answersOneOf(sorted, false, messageIds(sorted, true)))
        return true;
    const auto lastSent =
        std::find_if(sorted.crbegin(), sorted.crend(), [](const Email* e) { return e->isSentByUser; });
    if (lastSent == sorted.crend())
        return false;
    const QDateTime latestSent = (*lastSent)->receivedDate;
    return std::any_of(sorted.cbegin(), sorted.cend(), [&latestSent](const Email* email) {
        return !email->isSentByUser && email->receivedDate > latestSent;
    });
}

// Senders in order of their first message. Addresses are compared in lower case, but the earliest
// spelling and display name are the ones kept. Recipients are not considered.
QList<EmailAddress> participants(const QList<const Email*>& sorted)
{
    QList<EmailAddress> result;
    QSet<QString> seen;
    for (const Email* email : sorted) {
        const QString key = email->from.address.toLower();
        if (!email->from.isUsable() || seen.contains(key))
            continue;
        seen.insert(key);
        result.append(email->from);
    }
    return result;
}

// `sorted` arrives unsorted and must not be empty, since the last element supplies the latest
// date. It is taken by value so that sorting leaves the caller's group as it was. The sort has to
// precede hasNewReply, participants and latestDate, which all rely on the order.
ConversationSummary summarise(const QString& conversationId, QList<const Email*> sorted)
{
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Email* a, const Email* b) { return a->receivedDate < b->receivedDate; });
    const bool replyLink = answersOneOf(sorted, true, messageIds(sorted, false));
    ConversationSummary summary;
    summary.conversationId = conversationId;
    summary.messageCount = sorted.size();
    // Any one of the three signs is enough. The last makes a sent message without a forward prefix
    // count as a reply, even when it links to no received message.
    summary.hasUserReply = replyLink || carriesVerb(sorted, replyVerb) || sentWithForwardSubject(sorted, false);
    summary.hasForward = carriesVerb(sorted, forwardVerb) || sentWithForwardSubject(sorted, true);
    summary.hasNewReply = hasNewReply(sorted);
    summary.participants = participants(sorted);
    summary.latestDate = sorted.constLast()->receivedDate;
    return summary;
}

// Direction is decided before the subject: a received message with a forward prefix stays
// `received`, and a sent one without a prefix becomes `sentReply`.
ConversationEvent event(const Email& email)
{
    ConversationEventType type = ConversationEventType::received;
    if (email.isSentByUser)
        type = ConversationService::isForwardSubject(email.subject) ? ConversationEventType::sentForward
                                                                    : ConversationEventType::sentReply;
    return {email.id, email.receivedDate, type, email.from, email.subject, email.snippet};
}

} // namespace

ConversationService::ConversationService(DatabaseService& database)
    : m_database(database)
{
}

// The groups hold pointers into `emails`, valid because the list is unchanged during the call; the
// summaries keep none of them. Messages without a conversation id get no entry. Counts and flags
// cover just the messages passed in, so a partial list gives a partial summary.
QHash<EmailKey, ConversationSummary> ConversationService::batchConversationSummaries(const EmailList& emails)
{
    using Thread = std::pair<QUuid, QString>;
    QHash<Thread, QList<const Email*>> threads;
    for (const Email& email : emails) {
        if (email.conversationId)
            threads[{email.providerAccountId, *email.conversationId}].append(&email);
    }
    QHash<EmailKey, ConversationSummary> summaries;
    for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
        const ConversationSummary summary = summarise(it.key().second, it.value());
        for (const Email* email : it.value())
            summaries.insert(email->key(), summary);
    }
    return summaries;
}

// `email` is taken by value so that it lives in the coroutine's frame while the fetch is
// suspended.
QCoro::Task<QList<ConversationEvent>> ConversationService::conversationTimeline(Email email) const
{
    if (!email.conversationId)
        co_return QList<ConversationEvent>{};
    QList<Email> thread = co_await m_database.fetchConversationEmails(*email.conversationId, email.providerAccountId);
    // Stable, so messages with equal dates keep the order in which the store returned them.
    std::stable_sort(thread.begin(), thread.end(),
                     [](const Email& a, const Email& b) { return a.receivedDate < b.receivedDate; });
    QList<ConversationEvent> events;
    events.reserve(thread.size());
    for (const Email& message : thread)
        events.append(event(message));
    co_return events;
}

// Only the start of the subject counts, so "Re: Fw: x" is no forward. Trimming also removes the
// blank that "I: " needs, so a subject of just "I: " becomes "I:" and does not match. A blank
// subject shrinks to an empty view, which matches no prefix.
bool ConversationService::isForwardSubject(const QString& subject)
{
    qsizetype begin = 0;
    qsizetype end = subject.size();
    while (begin < end && isBlankOrTab(subject.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(subject.at(end - 1)))
        --end;
    const QStringView trimmed = QStringView(subject).sliced(begin, end - begin);
    return std::any_of(forwardPrefixes.cbegin(), forwardPrefixes.cend(),
                       [trimmed](QStringView prefix) { return trimmed.startsWith(prefix); });
}

} // namespace qm
