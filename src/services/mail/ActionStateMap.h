#pragma once

#include <QHash>
#include <QString>

namespace qm {

// Per provider message id: true when the mailbox already holds the message
// as a mailbox action leaves it (or no longer knows it), false when it does
// not. An id missing from the map got no usable answer.
using ActionStateMap = QHash<QString, bool>;

} // namespace qm
