#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

namespace qm {

template <typename E>
struct EnumEntry
{
    E value;
    QStringView text;
};

// Specialise for each enumeration with raw text:
//   template <> struct EnumTraits<TaskStage> {
//       static constexpr std::array entries{ EnumEntry<TaskStage>{TaskStage::inbox, u"inbox"}, ... };
//   };
// The order of `entries` is the enumeration's declared order (used for "all cases").
// A row may carry more than its raw text (what the screens show, say): these
// templates read only its `value` and `text`.
template <typename E>
struct EnumTraits;

template <typename E>
[[nodiscard]] QString enumToString(E value)
{
    const auto& entries = EnumTraits<E>::entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [value](const auto& e) { return e.value == value; });
    return it == entries.end() ? QString() : it->text.toString();
}

// Exact, case-sensitive match of the raw text; none for any other text.
template <typename E>
[[nodiscard]] std::optional<E> enumFromString(QStringView text)
{
    const auto& entries = EnumTraits<E>::entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [text](const auto& e) { return e.text == text; });
    if (it == entries.end())
        return std::nullopt;
    return it->value;
}

template <typename E>
[[nodiscard]] constexpr auto allCases()
{
    std::array<E, EnumTraits<E>::entries.size()> values{};
    std::transform(EnumTraits<E>::entries.begin(), EnumTraits<E>::entries.end(), values.begin(),
                   [](const auto& e) { return e.value; });
    return values;
}

} // namespace qm
