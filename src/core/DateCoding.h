#pragma once

namespace qm {

// The date forms of stored JSON: seconds since 2001-01-01T00:00:00Z as a
// number (the settings store's coder), ISO-8601 text, or ISO-8601 text to
// the whole second (documents the user carries between installations, whose
// readers elsewhere reject fractions).
enum class DateCoding { referenceSeconds, iso8601, iso8601Seconds };

} // namespace qm
