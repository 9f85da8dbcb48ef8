#pragma once

#include <QHashFunctions>
#include <QList>

#include <optional>
#include <type_traits>

namespace qm {

// Hashing of value records, field by field in declaration order, so that equal
// records hash alike. Optionals feed a presence marker before their value,
// lists their length before their elements, enumerations their underlying
// value (a one-to-one image of their raw text). Hash values serve in memory only.
namespace hashing {

// Every overload is declared before use: the calls below are not found by
// argument-dependent lookup for std::optional or QList of built-in types.
template <typename T>
[[nodiscard]] size_t field(const T& value);
template <typename T>
[[nodiscard]] size_t field(const std::optional<T>& value);
template <typename T>
[[nodiscard]] size_t field(const QList<T>& values);

template <typename T>
[[nodiscard]] size_t combine(size_t seed, const T& value)
{
    // The combiner of boost::hash_combine, as QtPrivate::QHashCombine uses it.
    return seed ^ (field(value) + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

template <typename T>
[[nodiscard]] size_t field(const std::optional<T>& value)
{
    const size_t marker = combine(0, value.has_value());
    return value ? combine(marker, *value) : marker;
}

template <typename T>
[[nodiscard]] size_t field(const QList<T>& values)
{
    size_t result = combine(0, qsizetype(values.size()));
    for (const T& value : values)
        result = combine(result, value);
    return result;
}

template <typename T>
[[nodiscard]] size_t field(const T& value)
{
    // Qt's own overloads; records' overloads in qm are found by their argument.
    using ::qHash;
    if constexpr (std::is_enum_v<T>)
        return qHash(std::underlying_type_t<T>(value));
    else
        return qHash(value);
}

} // namespace hashing

// qHash of a record: `return hashFields(seed, r.a, r.b, ...);`
template <typename... Fields>
[[nodiscard]] size_t hashFields(size_t seed, const Fields&... fields)
{
    size_t result = seed;
    ((result = hashing::combine(result, fields)), ...);
    return result;
}

} // namespace qm
