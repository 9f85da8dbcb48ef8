#pragma once

#include "models/EmailList.h"

#include <QHash>
#include <QList>

#include <exception>

namespace qm {

// The messages one read of the store made, each under the stamp of the row
// it came from (`EmailRow::stamp`): a later read takes the very message again
// for each row that has not changed since.
using ConvertedRows = QHash<size_t, EmailList::Shared>;

// The outcome of reading many rows again, sharing what an earlier read made
// of the rows that did not change.
struct SharedConversions
{
    qsizetype rowCount = 0;
    // The rows that converted, in row order.
    EmailList emails;
    // Why the others did not, in row order.
    QList<std::exception_ptr> failures;
    // What this read made, for the next one.
    ConvertedRows converted;
};

} // namespace qm
