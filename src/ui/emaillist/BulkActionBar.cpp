/*
 * Turns the fixed table of bulk actions into toolbar items and works out how many of them fit a
 * given width. items() filters the table by the offered raw values and adds dividers between
 * groups; fittingCount() then takes such a list with the measured widths. Nothing is stored
 * between calls, so each result depends only on its arguments and the table.
 */
#include "ui/emaillist/BulkActionBar.h"

using namespace Qt::StringLiterals;

namespace qm {

std::optional<BulkActionBar::BulkAction> BulkActionBar::fromRawValue(QStringView text)
{
    for (const Descriptor& descriptor : descriptors) {
        if (descriptor.rawValue == text)
            return descriptor.action;
    }
    return std::nullopt;
}

QString BulkActionBar::helpText(BulkAction action, bool keyed)
{
    // The enum value is the index into the table, so both must keep the same order.
    const Descriptor& descriptor = descriptors.at(static_cast<size_t>(action));
    if (!descriptor.shortcut || !keyed)
        return descriptor.title.toString();
    return descriptor.title.toString() + u" ("_s + ScreenShortcuts::hint(descriptor.shortcut()) + u")"_s;
}

QString BulkActionBar::countText(int count)
{
    return u"%1 selected"_s.arg(count);
}

QVariantList BulkActionBar::items(const QStringList& available, const QStringList& keyed)
{
    QVariantList result;
    // Groups are numbered from 1, so starting at 0 puts a divider before the first drawn group
    // too. Order follows the table, not `available`, and unknown names are ignored.
    int drawnGroup = 0;
    for (const Descriptor& descriptor : descriptors) {
        if (!available.contains(descriptor.rawValue.toString()))
            continue;
        if (descriptor.group != drawnGroup) {
            result.append(QVariantMap{{u"kind"_s, u"divider"_s}});
            drawnGroup = descriptor.group;
        }
        result.append(QVariantMap{{u"kind"_s, u"button"_s},
                                  {u"action"_s, descriptor.rawValue.toString()},
                                  {u"title"_s, descriptor.title.toString()},
                                  {u"symbol"_s, descriptor.symbol.toString()},
                                  {u"help"_s, helpText(descriptor.action, keyed.contains(descriptor.rawValue))},
                                  {u"destructive"_s, descriptor.destructive}});
    }
    return result;
}

int BulkActionBar::fittingCount(const QVariantList& items, const QVariantList& widths, qreal available, qreal spacing,
                                qreal overflowWidth)
{
    const auto widthUpTo = [&widths, spacing](qsizetype count) {
        qreal total = 0;
        for (qsizetype i = 0; i < count; ++i)
            total += widths.at(i).toReal() + (i > 0 ? spacing : 0);
        return total;
    };
    const qsizetype all = std::min(items.size(), widths.size());
    if (widthUpTo(all) <= available)
        return int(all);
    qsizetype count = all;
    // With widths 10, 40, 10, 60, spacing 5, 100 available and an overflow button of 20, all four
    // need 135. Three need 70 + 5 + 20 = 95 and fit; if the third is a divider, the loop below
    // leaves two.
    while (count > 0 && widthUpTo(count) + spacing + overflowWidth > available)
        --count;
    while (count > 0 && items.at(count - 1).toMap().value(u"kind"_s) == u"divider"_s)
        --count;
    return int(count);
}

} // namespace qm
