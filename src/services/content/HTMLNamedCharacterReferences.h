#pragma once

#include <string_view>

namespace qm {

// The named character references of HTML ("amp" for "&amp;").
namespace HTMLNamedCharacterReferences {

struct Reference
{
    std::string_view name;
    char32_t first;
    // 0 for the references that stand for one character.
    char32_t second;
    // Recognised without its closing semicolon as well ("&amp" as "&amp;").
    bool semicolonOptional;
};

// The longest name of the table, in characters.
inline constexpr int longestName = 31;

// The reference of that name, without "&" and ";"; none when HTML names no
// such reference.
[[nodiscard]] const Reference* find(std::string_view name);

} // namespace HTMLNamedCharacterReferences

} // namespace qm
