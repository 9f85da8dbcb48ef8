#pragma once

#include "models/EmailList.h"

#include <QHash>

namespace qm {

// The messages one read of the store made, each under the stamp of the row
// it came from (`EmailRow::stamp`): a later read takes the very message again
// for each row that has not changed since.
using ConvertedRows = QHash<size_t, EmailList::Shared>;

} // namespace qm
