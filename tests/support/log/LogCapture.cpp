#include "log/LogCapture.h"

#include "core/Logger.h"

#include <algorithm>

namespace qm::test {

LogCapture::LogCapture()
{
    Logger::installSink(*this);
}

LogCapture::~LogCapture()
{
    Logger::removeSink(*this);
}

void LogCapture::append(const LogEntry& entry)
{
    const QMutexLocker lock(&m_mutex);
    m_entries.append(entry);
}

QList<LogEntry> LogCapture::entries() const
{
    const QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList LogCapture::messages() const
{
    QStringList messages;
    for (const LogEntry& entry : entries())
        messages.append(entry.message);
    return messages;
}

QStringList LogCapture::failures() const
{
    QStringList messages;
    for (const LogEntry& entry : entries()) {
        if (entry.level >= LogLevel::error)
            messages.append(entry.message);
    }
    return messages;
}

QStringList LogCapture::messagesStartingWith(const QString& prefix, const QString& category) const
{
    QStringList messages;
    for (const LogEntry& entry : entries()) {
        if (entry.message.startsWith(prefix) && (category.isEmpty() || entry.category == category))
            messages.append(entry.message);
    }
    return messages;
}

bool LogCapture::contains(const QString& category, const QString& message, std::optional<LogLevel> level) const
{
    const QList<LogEntry> all = entries();
    return std::any_of(all.begin(), all.end(), [&](const LogEntry& entry) {
        return entry.category == category && entry.message == message && (!level || entry.level == *level);
    });
}

} // namespace qm::test
