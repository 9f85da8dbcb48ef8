#pragma once

#include <utility>

namespace qm {

// Stores `value` in `field` and tells whether that changed it, so that a
// property announces only real changes.
template <typename T, typename U>
[[nodiscard]] bool assignIfChanged(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace qm
