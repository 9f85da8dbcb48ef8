#pragma once

#include <QString>

namespace qm {

// Whether two category or label names are the same name to the program:
// letter case counts, but canonically equivalent texts (a precomposed "é"
// and "e" with a combining accent) are equal.
[[nodiscard]] inline bool sameProviderName(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace qm
