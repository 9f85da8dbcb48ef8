/*
 * Turns the sort menu's labels and orders into each other and produces the sender list to show.
 * filteredAndSorted first drops the senders that miss the search text, then sorts the rest by one
 * key. Searching and name sorting both go through displayName, so a row is found and placed by the
 * text it shows. No state is kept between calls.
 */
#include "ui/newsletters/NewsletterSenderSortOrder.h"

#include "models/NewsletterSender.h"

#include <QCollator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm::NewsletterSenderSortOrder {

QList<Order> all()
{
    // labels() and fromLabel() both walk this list, so an order missing here has no menu entry and
    // its label is not recognised.
    return {Order::emailCountDescending,
            Order::emailCountAscending,
            Order::recentFirst,
            Order::oldestFirst,
            Order::nameAZ,
            Order::nameZA};
}

QString label(Order order)
{
    switch (order) {
    case Order::emailCountDescending:
        return u"Most Emails"_s;
    case Order::emailCountAscending:
        return u"Fewest Emails"_s;
    case Order::recentFirst:
        return u"Most Recent"_s;
    case Order::oldestFirst:
        return u"Oldest"_s;
    case Order::nameAZ:
        return u"Name A-Z"_s;
    case Order::nameZA:
        return u"Name Z-A"_s;
    }
    return {};
}

QStringList labels()
{
    QStringList texts;
    for (const Order order : all())
        texts.append(label(order));
    return texts;
}

std::optional<Order> fromLabel(const QString& text)
{
    for (const Order order : all()) {
        // The comparison is exact: "Oldest" finds oldestFirst, "oldest" finds nothing.
        if (label(order) == text)
            return order;
    }
    return std::nullopt;
}

QString displayName(const NewsletterSender& sender)
{
    if (!sender.senderName.isEmpty() && sender.senderName != sender.senderAddress)
        return sender.senderName;
    return sender.senderAddress;
}

QList<NewsletterSender> filteredAndSorted(const QList<NewsletterSender>& senders, const QString& searchText,
                                          Order order)
{
    QList<NewsletterSender> kept;
    for (const NewsletterSender& sender : senders) {
        if (searchText.isEmpty() || displayName(sender).contains(searchText, Qt::CaseInsensitive)
            || sender.senderAddress.contains(searchText, Qt::CaseInsensitive))
            kept.append(sender);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Strict comparisons give false both ways for equal keys, as the sort requires. The Z-A case
    // flips the test instead of reversing the list, so ties keep their incoming order there too.
    const auto before = [order, &collator](const NewsletterSender& a, const NewsletterSender& b) {
        switch (order) {
        case Order::emailCountDescending:
            return a.emailCount > b.emailCount;
        case Order::emailCountAscending:
            return a.emailCount < b.emailCount;
        case Order::recentFirst:
            return a.lastEmailDate > b.lastEmailDate;
        case Order::oldestFirst:
            return a.lastEmailDate < b.lastEmailDate;
        case Order::nameAZ:
            return collator.compare(displayName(a), displayName(b)) < 0;
        case Order::nameZA:
            return collator.compare(displayName(a), displayName(b)) > 0;
        }
        return false;
    };
    // With counts 5, 9, 5 and the most emails first, the 9 leads and the two 5s stay in their
    // given order.
    std::stable_sort(kept.begin(), kept.end(), before);
    return kept;
}

} // namespace qm::NewsletterSenderSortOrder
