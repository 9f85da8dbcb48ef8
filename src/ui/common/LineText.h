#pragma once

#include <QString>
#include <QStringView>

namespace qm {
struct EmailAddress;
}

namespace qm::LineText {

inline constexpr QStringView unknownSender = u"Unknown sender";

// `text` for a label of one line: a tab or a line break as a space. Qt's text
// layout aligns what follows a tab to its tab stops, a wide gap in a name or a
// subject, and breaks the line of a label at a line break.
[[nodiscard]] QString oneLine(QString text);

// A person of a message on one line: the name, or the address where the name
// is absent or blank, or `fallback` where both are.
[[nodiscard]] QString personName(const EmailAddress& person, QStringView fallback = unknownSender);

// The address between angle brackets beside a name, or nothing where the
// address is blank: "<>" says nothing to a reader.
[[nodiscard]] QString bracketedAddress(const EmailAddress& person);

// The whole of a person on one line, for a tooltip: "Name <address>", or the
// one of them there is, or `fallback`.
[[nodiscard]] QString nameWithAddress(const EmailAddress& person, QStringView fallback = unknownSender);

} // namespace qm::LineText
