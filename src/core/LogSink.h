#pragma once

namespace qm {

struct LogEntry;

// Where the loggers' entries go besides Qt's logging: the program's log
// store, or a test's capture. Installed by whoever owns it (see
// `Logger::installSink`).
class LogSink
{
public:
    virtual ~LogSink() = default;

    // Called from any thread, possibly from several at once.
    virtual void append(const LogEntry& entry) = 0;

protected:
    LogSink() = default;
    LogSink(const LogSink&) = default;
    LogSink& operator=(const LogSink&) = default;
};

} // namespace qm
