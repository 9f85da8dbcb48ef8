#pragma once

#include <QList>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>

namespace qm {

// One row towards the beginning (up) or the end (down) of a list.
enum class ArrowDirection { up, down };

// The keyboard rules the multi-selection lists share, over rows of any type
// with a stable, comparable id. Keeps no state: every value it reads or
// changes belongs to the calling list.
struct KeyboardNavigationHelpers
{
    // Moves the focus one row through `items` (display order); with Shift, the
    // range from the anchor to the old focus is replaced by the range from the
    // anchor to the new focus, and rows selected outside the old range stay.
    // Without a focus among the items the first row takes it and nothing else
    // changes; at either end nothing changes. `idOf` gives a row's id.
    template <typename Item, typename IdOf, typename Id = std::decay_t<std::invoke_result_t<IdOf, const Item&>>>
    static void handleArrowNavigation(ArrowDirection direction, bool shift, const QList<Item>& items, IdOf idOf,
                                      std::optional<Id>& focusedId, QSet<Id>& selectedIds,
                                      std::optional<Id>& rangeAnchor, std::optional<Id>* lastSelectedId)
    {
        if (items.isEmpty())
            return;
        const auto positionOf = [&](const Id& id) -> qsizetype {
            const auto found = std::find_if(items.cbegin(), items.cend(),
                                            [&](const Item& item) { return std::invoke(idOf, item) == id; });
            return found == items.cend() ? -1 : found - items.cbegin();
        };
        const qsizetype i = focusedId ? positionOf(*focusedId) : -1;
        if (i < 0) {
            focusedId = std::invoke(idOf, items.constFirst());
            return;
        }
        const qsizetype t = direction == ArrowDirection::up ? std::max<qsizetype>(i - 1, 0)
                                                            : std::min<qsizetype>(i + 1, items.size() - 1);
        if (t == i)
            return;
        focusedId = std::invoke(idOf, items.at(t));
        if (!shift) {
            rangeAnchor.reset();
            return;
        }
        if (!rangeAnchor)
            rangeAnchor = std::invoke(idOf, items.at(i));
        const qsizetype a = positionOf(*rangeAnchor);
        if (a < 0)
            return;
        for (qsizetype k = std::min(i, a); k <= std::max(i, a); ++k)
            selectedIds.remove(std::invoke(idOf, items.at(k)));
        for (qsizetype k = std::min(t, a); k <= std::max(t, a); ++k)
            selectedIds.insert(std::invoke(idOf, items.at(k)));
        if (lastSelectedId)
            *lastSelectedId = std::invoke(idOf, items.at(t));
    }

    // Brings the focused row into view: `scrollTo` is handed the focus when
    // there is one, and is to place that row at the middle of the list.
    template <typename Id, typename ScrollTo>
    static void scrollToFocused(const std::optional<Id>& focusedId, ScrollTo scrollTo)
    {
        if (focusedId)
            std::invoke(scrollTo, *focusedId);
    }
};

} // namespace qm
