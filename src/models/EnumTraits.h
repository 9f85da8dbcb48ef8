#pragma once

#include "core/EnumTable.h"
#include "models/NamedColor.h"

#include <cstddef>

namespace qm {

// A row of an enumeration that the screens show: its raw text (as in
// core/EnumTable.h) beside its name on screen, symbol image and colour, so that
// all of a case's forms sit in one row of the enumeration's `EnumTraits`.
template <typename E>
struct PresentedEnumEntry
{
    E value;
    QStringView text;
    // Empty where the raw text is itself what the screen shows.
    QStringView displayName;
    QStringView icon;
    NamedColor color;
};

// True when the table lists every case once, in declared order from 0, so that
// a case's row is found by its position.
template <typename E>
[[nodiscard]] consteval bool listsCasesInDeclaredOrder()
{
    const auto& entries = EnumTraits<E>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value != E(i))
            return false;
    }
    return true;
}

namespace detail {

// None only for a value cast from outside the enumeration.
template <typename E>
[[nodiscard]] constexpr const PresentedEnumEntry<E>* presentedEntry(E value)
{
    static_assert(listsCasesInDeclaredOrder<E>(), "a presented enumeration lists its cases in declared order");
    const auto& entries = EnumTraits<E>::entries;
    const auto index = std::size_t(value);
    return index < entries.size() ? &entries[index] : nullptr;
}

} // namespace detail

template <typename E>
[[nodiscard]] QString enumDisplayName(E value)
{
    const auto* entry = detail::presentedEntry(value);
    if (!entry)
        return {};
    return (entry->displayName.isEmpty() ? entry->text : entry->displayName).toString();
}

// The name of the case's symbol image.
template <typename E>
[[nodiscard]] QString enumIcon(E value)
{
    const auto* entry = detail::presentedEntry(value);
    return entry ? entry->icon.toString() : QString();
}

template <typename E>
[[nodiscard]] constexpr NamedColor enumColor(E value)
{
    const auto* entry = detail::presentedEntry(value);
    return entry ? entry->color : NamedColor::gray;
}

} // namespace qm
