#pragma once

#include <QHash>
#include <QString>

namespace qm {

// Per provider message id: true while the message is in the inbox (or the
// answer did not show that it left), false once it is not. An id missing
// from the map got no usable answer; its stored state should stand.
using InboxStatusMap = QHash<QString, bool>;

} // namespace qm
