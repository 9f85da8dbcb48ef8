#pragma once

#include "platform/sqlite/SqliteStatement.h"
#include "services/store/EmailRow.h"

#include <QList>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qm {

// Reads every row of a statement on the calling thread while a pool converts
// them, and hands the converted rows on in row order.
//
// Rows are read in small chunks into a ring of buffers. A chunk once read is
// converted whole by one worker, with a `Scratch` (state kept from row to
// row, such as values made once and handed out again) that no other worker
// uses meanwhile. The worker that finishes the oldest chunk not yet handed on
// hands it on, then every later one already converted: chunks are handed on
// one at a time, in order, off the reading thread. The reading thread is what
// the whole read waits for, so it only reads, and waits for the workers only
// when every buffer of the ring is still in use: a worker that the system
// holds back delays its own chunk, not the read.
template <typename Slot, typename Scratch>
class ChunkedConversion
{
public:
    // Converts one row into its slot; what it throws is that row's failure.
    using Convert = std::function<void(const EmailRow&, Slot&, Scratch&)>;
    // Takes the slots of one chunk, in row order; a row that failed leaves
    // its slot as the slot type's default.
    using Join = std::function<void(std::vector<Slot>&)>;

    // Rows read before a chunk goes to the workers.
    static constexpr qsizetype chunkSize = 128;
    // A read this small is converted on the reading thread.
    static constexpr qsizetype parallelThreshold = 64;

    // The reading thread waits for `workers`, so it must not be one of them.
    ChunkedConversion(QThreadPool& workers, Convert convert, Join join)
        : m_workers(workers)
        , m_convert(std::move(convert))
        , m_join(std::move(join))
        , m_ring(size_t(std::max(2, 3 * workers.maxThreadCount())))
    {
    }

    ChunkedConversion(const ChunkedConversion&) = delete;
    ChunkedConversion& operator=(const ChunkedConversion&) = delete;

    // Steps `statement` to its end; returns the number of rows read. Each row
    // whose conversion threw leaves its error in `failures`, in row order.
    qsizetype run(SqliteStatement& statement, QList<std::exception_ptr>& failures)
    {
        m_failures = &failures;
        qsizetype rowCount = 0;
        {
            // Workers may still hold chunks when a read fails half-way.
            const auto waitForWorkers = qScopeGuard([this] { waitUntil([this] { return m_joined == m_submitted; }); });
            // A statement stepped past its end would start over.
            bool more = true;
            while (more) {
                waitUntil([this] { return m_submitted - m_joined < qint64(m_ring.size()); });
                Chunk& chunk = chunkOf(m_submitted);
                chunk.count = 0;
                while (chunk.count < chunkSize && (more = statement.step()))
                    readInto(chunk, statement);
                if (chunk.count == 0)
                    break;
                rowCount += chunk.count;
                submit(!more && rowCount < parallelThreshold);
            }
        }
        if (m_joinError)
            std::rethrow_exception(m_joinError);
        return rowCount;
    }

private:
    struct Chunk
    {
        QList<EmailRow> rows;
        // Kept for the whole read and refilled, like the rows.
        std::vector<Slot> slots;
        std::vector<std::exception_ptr> errors;
        // How many rows the chunk holds now.
        qsizetype count = 0;
        bool converted = false;
    };

    Chunk& chunkOf(qint64 sequence) { return m_ring[size_t(sequence % qint64(m_ring.size()))]; }

    static void readInto(Chunk& chunk, const SqliteStatement& statement)
    {
        if (chunk.rows.size() == chunk.count)
            chunk.rows.emplace_back();
        chunk.rows[chunk.count++].readFrom(statement);
    }

    template <typename Condition>
    void waitUntil(const Condition& condition)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, condition);
    }

    // Hands the chunk just read to a worker, or converts it here.
    void submit(bool here)
    {
        qint64 sequence = 0;
        {
            const std::lock_guard lock(m_lock);
            sequence = m_submitted++;
        }
        if (here)
            process(sequence);
        else
            m_workers.start([this, sequence] { process(sequence); });
    }

    void process(qint64 sequence)
    {
        Chunk& chunk = chunkOf(sequence);
        std::unique_ptr<Scratch> scratch = takeScratch();
        convert(chunk, *scratch);
        std::unique_lock lock(m_lock);
        m_spare.push_back(std::move(scratch));
        chunk.converted = true;
        if (m_joining)
            return;
        m_joining = true;
        while (m_joined < m_submitted && chunkOf(m_joined).converted) {
            Chunk& next = chunkOf(m_joined);
            lock.unlock();
            join(next);
            lock.lock();
            next.converted = false;
            ++m_joined;
            m_changed.notify_all();
        }
        m_joining = false;
    }

    std::unique_ptr<Scratch> takeScratch()
    {
        {
            const std::lock_guard lock(m_lock);
            if (!m_spare.empty()) {
                std::unique_ptr<Scratch> scratch = std::move(m_spare.back());
                m_spare.pop_back();
                return scratch;
            }
        }
        return std::make_unique<Scratch>();
    }

    void convert(Chunk& chunk, Scratch& scratch) const
    {
        chunk.slots.clear();
        chunk.slots.resize(size_t(chunk.count));
        chunk.errors.assign(size_t(chunk.count), nullptr);
        for (qsizetype i = 0; i < chunk.count; ++i) {
            try {
                m_convert(chunk.rows.at(i), chunk.slots[size_t(i)], scratch);
            } catch (...) {
                chunk.errors[size_t(i)] = std::current_exception();
            }
        }
    }

    // Runs on one thread at a time, chunk after chunk in row order.
    void join(Chunk& chunk)
    {
        for (std::exception_ptr& error : chunk.errors) {
            if (error)
                m_failures->append(std::exchange(error, nullptr));
        }
        if (m_joinError)
            return;
        try {
            m_join(chunk.slots);
        } catch (...) {
            m_joinError = std::current_exception();
        }
    }

    QThreadPool& m_workers;
    const Convert m_convert;
    const Join m_join;
    std::vector<Chunk> m_ring;
    QList<std::exception_ptr>* m_failures = nullptr;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Chunks read and handed to a worker; chunk n lives in the ring at n
    // modulo its size. Written by the reading thread alone.
    qint64 m_submitted = 0;
    // Chunks handed on; the ring's buffer of each is free again.
    qint64 m_joined = 0;
    // Whether a worker is handing chunks on.
    bool m_joining = false;
    std::vector<std::unique_ptr<Scratch>> m_spare;
    // Set by the thread handing chunks on; read once every chunk is handed on.
    std::exception_ptr m_joinError;
};

} // namespace qm
