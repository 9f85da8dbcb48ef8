#pragma once

namespace qm {

class SqliteConnection;

// One transaction on a connection: committed by `commit()`, rolled back when
// the guard dies without it (an exception on the way out, an early return).
//
// It starts with BEGIN IMMEDIATE, so the write lock is taken up front and a
// later statement can never fail half-way for want of it. When another
// connection holds the lock, the begin is retried a bounded number of times,
// each attempt waiting up to the connection's busy timeout, and then fails
// with SQLITE_BUSY.
//
// A guard made while the connection is already in a transaction is a part of
// it (a savepoint): its statements are undone alone when it dies without
// `commit()`, and they are kept for good only when the outer transaction
// commits. So an operation that writes in a transaction of its own can also
// run inside a caller's, which then commits both together.
class SqliteTransaction
{
public:
    static constexpr int maxBeginAttempts = 3;

    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();

    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteConnection& m_connection;
    bool m_active = false;
    bool m_nested = false;
};

} // namespace qm
