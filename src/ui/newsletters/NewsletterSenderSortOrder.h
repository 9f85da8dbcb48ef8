#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct NewsletterSender;

// The six orders of the sender list, in the order of its sort menu.
namespace NewsletterSenderSortOrder {

enum class Order { emailCountDescending, emailCountAscending, recentFirst, oldestFirst, nameAZ, nameZA };

[[nodiscard]] QList<Order> all();
// The menu's label ("Most Emails"), which is also the order's name.
[[nodiscard]] QString label(Order order);
[[nodiscard]] QStringList labels();
// Exactly one of the six labels; anything else is no order.
[[nodiscard]] std::optional<Order> fromLabel(const QString& label);

// The name a sender is shown, searched and sorted by: its name when that is
// set and is not its address (compared exactly), else the address.
[[nodiscard]] QString displayName(const NewsletterSender& sender);

// The senders whose display name or address holds `searchText` (letter case
// ignored, the text as typed; empty keeps all), stably sorted by the order's
// one key, so that ties keep the order given.
[[nodiscard]] QList<NewsletterSender> filteredAndSorted(const QList<NewsletterSender>& senders,
                                                        const QString& searchText, Order order);

} // namespace NewsletterSenderSortOrder

} // namespace qm
