#pragma once

#include "models/EmailAddress.h"

#include <QList>
#include <QString>

namespace qm {

// Address header values read the way RFC 5322 writes them: quoted display
// names (commas and escaped quotes inside), comments, the empty `<>` of
// bounces, and groups. Header values come from the sender, so both readings
// run in one pass over the text whatever it holds, and never fail: text that
// fits no form becomes the address as it stands. Pure and thread-safe.
namespace EmailAddressParser {

// One mailbox:
// - `Name <address>`: the address as written between the brackets (untrimmed,
//   possibly empty); a name only when white space or a closing quote or
//   comment separates it from "<". An unquoted name keeps all but the one
//   white-space character before "<"; a name with quoted words or comments
//   is those words, unquoted, comments left out, blanks collapsed. A "<"
//   never closed runs to the next comma or the end.
// - `address (Name)`: the address outside the comment, the comment as name.
// - anything else: no name, the whole text as the address.
[[nodiscard]] EmailAddress parseAddress(const QString& value);

// A list: split at commas outside quotes, comments and brackets, each piece
// trimmed of spaces and tabs and read as one mailbox; empty pieces are
// dropped. A group `Team: a@x, b@y;` gives its members (blank ones dropped)
// without its name. A "<" that is not closed before the next "<" or the end
// ends at the next comma, and a quote or comment that is never closed counts
// as a plain character, so a broken entry cannot swallow the ones after it.
[[nodiscard]] QList<EmailAddress> parseAddressList(const QString& value);

} // namespace EmailAddressParser

} // namespace qm
