#include "core/Logger.h"

#include "core/LogEntry.h"
#include "core/LogSink.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QReadWriteLock>

namespace qm {

namespace {

QString compose(const QString& message, std::initializer_list<LogArg> args)
{
    if (args.size() == 0)
        return message;
    // One pass over the message, so a "%2" inside an argument stays as it is.
    QString result;
    result.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c == u'%' && i + 1 < message.size() && message.at(i + 1).isDigit()) {
            qsizetype end = i + 1;
            int index = 0;
            while (end < message.size() && message.at(end).isDigit() && index < 100)
                index = index * 10 + message.at(end++).digitValue();
            if (index >= 1 && std::size_t(index) <= args.size()) {
                result += std::data(args)[index - 1].text();
                i = end - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}

// The installed sinks. Entries are handed over under the read lock, so a sink
// is never called after its removal has returned.
struct Sinks
{
    QReadWriteLock lock;
    QList<LogSink*> sinks;
};

Sinks& installedSinks()
{
    static Sinks sinks;
    return sinks;
}

void deliver(const LogEntry& entry)
{
    Sinks& installed = installedSinks();
    const QReadLocker locker(&installed.lock);
    for (LogSink* sink : std::as_const(installed.sinks))
        sink->append(entry);
}

} // namespace

void Logger::installSink(LogSink& sink)
{
    Sinks& installed = installedSinks();
    const QWriteLocker locker(&installed.lock);
    if (!installed.sinks.contains(&sink))
        installed.sinks.append(&sink);
}

void Logger::removeSink(LogSink& sink)
{
    Sinks& installed = installedSinks();
    const QWriteLocker locker(&installed.lock);
    installed.sinks.removeAll(&sink);
}

Logger::Logger(const char* category)
    : m_qtName(QByteArray("com.quillmarsh.app.") + category)
    , m_category(QString::fromLatin1(category))
    , m_qtCategory(m_qtName.constData())
{
}

bool Logger::isEnabled(LogLevel level) const
{
    switch (level) {
    case LogLevel::debug:
        return m_qtCategory.isDebugEnabled();
    case LogLevel::info:
    case LogLevel::notice:
        return m_qtCategory.isInfoEnabled();
    case LogLevel::error:
    case LogLevel::fault:
        return m_qtCategory.isCriticalEnabled();
    }
    return false;
}

void Logger::log(LogLevel level, const QString& message, std::initializer_list<LogArg> args) const
{
    if (!isEnabled(level))
        return;
    const QString text = compose(message, args);
    const QMessageLogger qtLogger(nullptr, 0, nullptr, m_qtCategory.categoryName());
    switch (level) {
    case LogLevel::debug:
        qtLogger.debug().noquote() << text;
        break;
    case LogLevel::info:
    case LogLevel::notice:
        qtLogger.info().noquote() << text;
        break;
    case LogLevel::error:
    case LogLevel::fault:
        qtLogger.critical().noquote() << text;
        break;
    }
    deliver({
        .time = QDateTime::currentDateTimeUtc(),
        .subsystem = QString::fromUtf16(subsystem),
        .category = m_category,
        .level = level,
        .message = text,
    });
}

void Logger::detailed(const QString& message, bool enabled) const
{
    if (!enabled || !m_qtCategory.isDebugEnabled())
        return;
    log(LogLevel::debug, QStringLiteral("[DETAILED] ") + message, {});
}

} // namespace qm
