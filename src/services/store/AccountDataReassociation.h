#pragma once

#include "core/Clock.h"

#include <QUuid>

namespace qm {

class DatabaseService;

// Moves what the store holds under one account id, its messages and its
// tasks, to another id in one transaction: both move, or neither does.
// Main thread, like the store.
class AccountDataReassociation
{
public:
    struct Counts
    {
        qint64 emails = 0;
        qint64 tasks = 0;
    };

    explicit AccountDataReassociation(DatabaseService& database, Clock clock = Clock::system());

    // Where `to` already holds the same message, the better of the two rows is
    // kept. Throws the store's error, leaving every row where it was.
    Counts reassociate(const QUuid& from, const QUuid& to);

private:
    DatabaseService& m_database;
    Clock m_clock;
};

} // namespace qm
