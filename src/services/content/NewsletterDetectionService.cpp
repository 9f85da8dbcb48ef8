/*
 * Groups mail by lower-cased sender address and turns each group that passes the size, preference
 * and wording tests into one record. The asynchronous entry point moves its lists into a closure
 * and awaits `detect` there; `detect` gathers the groups in one pass, filters them, has each
 * remaining one summarised and sorts the records. The groups hold pointers into the mail list, not
 * copies, so that list must stay alive and unchanged until `detect` returns.
 */
#include "services/content/NewsletterDetectionService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "models/Email.h"
#include "models/PreferredSender.h"

#include <QHash>
#include <QSet>
#include <QStringMatcher>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qsizetype minimumMessages = 2;
constexpr qsizetype sampleSubjectCount = 3;

// Searched in place, letter case ignored: a lower-cased copy of every body
// would double the memory of the scan for nothing.
bool mentionsUnsubscribe(const QStringMatcher& matcher, const QList<const Email*>& group)
{
    return std::any_of(group.cbegin(), group.cend(),
                       [&matcher](const Email* email) { return matcher.indexIn(email->body) >= 0; });
}

NewsletterSender summariseSender(const QString& key, const QList<const Email*>& group)
{
    // Sorts a copy, because the sender's name below is taken from the first message in input
    // order. Messages with equal dates keep that order.
    QList<const Email*> newestFirst = group;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Email* a, const Email* b) { return a->receivedDate > b->receivedDate; });
    NewsletterSender sender;
    sender.id = QUuid::createUuid();
    sender.senderAddress = key;
    // Needs a group that is not empty; `detect` passes on only groups of at least two.
    const EmailAddress& first = group.constFirst()->from;
    sender.senderName = first.name.value_or(first.address);
    sender.emailCount = group.size();
    sender.lastEmailDate = newestFirst.constFirst()->receivedDate;
    for (qsizetype i = 0; i < std::min(sampleSubjectCount, newestFirst.size()); ++i)
        sender.sampleSubjects.append(newestFirst.at(i)->subject);
    return sender;
}

} // namespace

QCoro::Task<QList<NewsletterSender>> NewsletterDetectionService::identifyNewsletterSenders(
    EmailList emails, QList<PreferredSender> preferredSenders)
{
    // The closure owns both lists, so the pointers `detect` takes into them stay valid for the
    // whole run on the worker.
    auto work = [emails = std::move(emails), preferred = std::move(preferredSenders)] {
        return detect(emails, preferred);
    };
    QList<NewsletterSender> senders = co_await runInBackground(std::move(work));
    co_return senders;
}

QList<NewsletterSender> NewsletterDetectionService::detect(const EmailList& emails,
                                                           const QList<PreferredSender>& preferredSenders)
{
    AppLogger::general().info(u"Identifying newsletter senders from %1 emails"_s, emails.size());
    QHash<QString, QList<const Email*>> groups;
    // A QHash has no dependable iteration order. This list keeps the addresses as first seen, so
    // senders with the same newest date come out in a repeatable order.
    QStringList order;
    for (const Email& email : emails) {
        if (!email.from.isUsable())
            continue;
        const QString key = email.from.address.toLower();
        auto found = groups.find(key);
        if (found == groups.end()) {
            found = groups.insert(key, {});
            order.append(key);
        }
        found->append(&email);
    }
    QSet<QString> excluded;
    for (const PreferredSender& preferred : preferredSenders)
        excluded.insert(preferred.senderAddress.toLower());

    const QStringMatcher matcher(u"unsubscribe"_s, Qt::CaseInsensitive);
    QList<NewsletterSender> senders;
    for (const QString& key : std::as_const(order)) {
        const QList<const Email*>& group = *groups.constFind(key);
        // The body search is the costly test and comes last, so small or preferred groups never
        // reach it.
        if (group.size() < minimumMessages || excluded.contains(key) || !mentionsUnsubscribe(matcher, group))
            continue;
        senders.append(summariseSender(key, group));
    }
    std::stable_sort(senders.begin(), senders.end(), [](const NewsletterSender& a, const NewsletterSender& b) {
        return a.lastEmailDate > b.lastEmailDate;
    });
    AppLogger::general().info(u"Found %1 newsletter senders"_s, senders.size());
    return senders;
}

} // namespace qm
