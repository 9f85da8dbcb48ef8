#pragma once

#include <QString>
#include <QStringView>

namespace qm {

// A whole number as every user text writes it: plain decimal digits without
// grouping ("10000", "-3"), whatever the locale, so that a figure reads the
// same on every screen.
[[nodiscard]] QString numberText(qint64 value);
// The noun for `count`: `singular` for exactly one, `plural` otherwise.
[[nodiscard]] QString countNoun(qint64 count, QStringView singular, QStringView plural);
// A count and its noun: "1 query", "0 queries", "2 queries".
[[nodiscard]] QString countText(qint64 count, QStringView singular, QStringView plural);

} // namespace qm
