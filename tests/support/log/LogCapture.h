#pragma once

#include "core/LogEntry.h"
#include "core/LogSink.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <optional>

namespace qm::test {

// The entries the program logs while the capture lives, whatever else
// receives them: it is a sink of every logger from its creation to its
// destruction. Safe against logging from worker threads.
class LogCapture : public LogSink
{
public:
    LogCapture();
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QList<LogEntry> entries() const;
    [[nodiscard]] QStringList messages() const;
    // The messages logged at the error level or above.
    [[nodiscard]] QStringList failures() const;
    // The messages that start with `prefix`, of `category` when one is given.
    [[nodiscard]] QStringList messagesStartingWith(const QString& prefix, const QString& category = {}) const;
    // Whether `category` logged exactly `message`, at `level` when one is given.
    [[nodiscard]] bool contains(const QString& category, const QString& message,
                                std::optional<LogLevel> level = std::nullopt) const;

    void append(const LogEntry& entry) override;

private:
    mutable QMutex m_mutex;
    QList<LogEntry> m_entries;
};

} // namespace qm::test
