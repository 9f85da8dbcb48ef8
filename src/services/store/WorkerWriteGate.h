#pragma once

#include "platform/sqlite/SqliteConnection.h"

#include <QMutex>
#include <QWaitCondition>

#include <memory>

namespace qm {

// Keeps the writes on workers' connections of the store apart from a
// replacement of its files. A write enters with the count of replacements
// seen when it was asked for, and holds its pass while its connection is
// open. Closed for a replacement, the gate refuses every write asked for
// before it, then or later, so that none lands in the new files; the
// replacement first waits for the passes still held. Safe from any thread.
class WorkerWriteGate : public std::enable_shared_from_this<WorkerWriteGate>
{
public:
    // Held by one write while its connection is open.
    class Pass
    {
    public:
        explicit Pass(std::shared_ptr<WorkerWriteGate> gate);
        ~Pass();
        Pass(Pass&& other) noexcept = default;
        Pass& operator=(Pass&&) = delete;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        std::shared_ptr<WorkerWriteGate> m_gate;
    };

    // A worker's connection and its pass; the connection closes first.
    struct Connection
    {
        Pass pass;
        SqliteConnection db;
    };

    // How many replacements have begun: what a write asked for now enters with.
    [[nodiscard]] quint64 replacements() const;
    // A pass for a write asked for when `replacements` had begun. Throws
    // StoreLifecycleError::filesBeingReplaced while a replacement runs, and
    // StoreLifecycleError::replacedSinceAsked after one.
    [[nodiscard]] Pass enter(quint64 replacements);

    // Refuses new writes for a replacement of the files.
    void close();
    // Blocks until no pass is held. Off the main thread: a write may take a while.
    void waitUntilIdle();
    // Lets writes asked for from now on in.
    void open();

private:
    void leave();

    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    quint64 m_replacements = 0;
    bool m_closed = false;
    int m_held = 0;
};

} // namespace qm
