#pragma once

namespace qm {

// The two date forms of stored JSON: seconds since 2001-01-01T00:00:00Z as a
// number (the settings store's coder), or ISO-8601 text (export documents).
enum class DateCoding { referenceSeconds, iso8601 };

} // namespace qm
