#pragma once

#include <QString>

namespace qm {

// A fraction in whole per cent, truncated (0.999 is 99). The fraction is kept
// within 0 and 1 first, NaN counting as 0, so that any value converts; a
// hair's breadth is added so that 0.57 is not 56 for want of a last bit.
[[nodiscard]] int wholePercent(double fraction);
// The same followed by "%".
[[nodiscard]] QString wholePercentText(double fraction);

} // namespace qm
