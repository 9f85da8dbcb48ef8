#pragma once

#include <exception>

namespace qm {

// Whether a failed save was refused for the message itself: a constraint of
// its row, a value too large or of the wrong kind for its column, a body that
// cannot be encoded. The other messages can then still be stored one by one.
// Every other failure (a damaged, full, read-only, busy or closed store, a
// locked key, anything not recognised) concerns the store as a whole.
[[nodiscard]] bool isMessageFault(const std::exception& failure);

} // namespace qm
