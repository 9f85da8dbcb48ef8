#pragma once

#include "models/EmailCategory.h"

#include <QList>

namespace qm {

// The eleven categories a new user starts with, in display order ("Work"
// first, "Other" last), each with a new random id and the hexadecimal text of
// its standard colour.
[[nodiscard]] QList<EmailCategory> defaultCategories();

} // namespace qm
