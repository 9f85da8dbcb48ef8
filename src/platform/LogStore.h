#pragma once

#include "core/LogEntry.h"
#include "core/LogSink.h"

#include <QFile>
#include <QList>
#include <QMutex>

namespace qm {

// The program's own log: one JSON object per line, capped in size with one
// rotation ("<file>.1"), read back by the diagnostics export. The
// application installs it as the loggers' sink. Safe to use from any thread.
class LogStore : public LogSink
{
public:
    static constexpr qint64 defaultMaxBytes = 5 * 1024 * 1024;

    explicit LogStore(QString filePath, qint64 maxBytes = defaultMaxBytes);

    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // "Logs/quillmarsh-log.jsonl" in `dataFolder`.
    [[nodiscard]] static QString pathIn(const QString& dataFolder);

    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    void append(const LogEntry& entry) override;
    // Entries at or after `since` (all when invalid), oldest first. Lines that
    // cannot be read are skipped.
    [[nodiscard]] QList<LogEntry> entries(const QDateTime& since = {}) const;

private:
    void rotateIfNeeded(qint64 incoming);

    mutable QMutex m_mutex;
    QString m_filePath;
    qint64 m_maxBytes;
    QFile m_file;
};

} // namespace qm
