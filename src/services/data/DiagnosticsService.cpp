#include "services/data/DiagnosticsService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/JsonCoding.h"
#include "core/LogEntry.h"
#include "models/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/LogStore.h"
#include "services/data/DiagnosticsError.h"
#include "services/data/DiagnosticsRedaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr double slowExtractionSeconds = 5.0;
constexpr qint64 largeFileBytes = 10 * 1024 * 1024;

DiagnosticsExport::LogEntry truncationEntry(const QDateTime& now)
{
    return {now, u"Diagnostics"_s, u"notice"_s,
            u"Log export truncated at %1 entries. Additional log entries may exist in the system log."_s.arg(
                DiagnosticsService::maxEntries)};
}

// The program's own entries up to `end` of the wanted categories, oldest first.
QList<DiagnosticsExport::LogEntry> collect(const QList<LogEntry>& read, const QDateTime& end,
                                           const QStringList& categories)
{
    const QString subsystem = QString::fromUtf16(Logger::subsystem);
    QList<DiagnosticsExport::LogEntry> kept;
    for (const LogEntry& entry : read) {
        if (entry.time > end || entry.subsystem != subsystem)
            continue;
        if (!categories.isEmpty() && !categories.contains(entry.category))
            continue;
        kept.append({entry.time, entry.category, enumToString(entry.level),
                     DiagnosticsRedaction::forExport(entry.category, entry.message)});
    }
    return kept;
}

// Replaces `path` in one step with a file only the user may read, from its
// first byte on: the Downloads folder may be open to others. Empty when
// written; else what went wrong.
QString writePrivately(const QString& path, const QByteArray& bytes)
{
    const QString partial = path + u".part-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    QString failure = written ? QString() : file.errorString();
    file.close();
    if (written && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    if (!failure.isEmpty())
        QFile::remove(partial);
    return failure;
}

} // namespace

DiagnosticsService::Options::Options()
    : downloadsFolder(&AppPaths::downloadsFolder)
{
}

DiagnosticsService::DiagnosticsService(const LogStore& logs, SystemInfoProvider systemInfo, Options options)
    : m_logs(logs)
    , m_systemInfo(std::move(systemInfo))
    , m_options(std::move(options))
{
}

QCoro::Task<DiagnosticsExport> DiagnosticsService::extractLogs(QDateTime since, QStringList categories,
                                                               bool includeSystemInfo, CancelToken cancel) const
{
    QElapsedTimer timer;
    timer.start();
    AppLogger::general().info(u"Starting log extraction from %1"_s,
                              QLocale().toString(since.toLocalTime(), QLocale::ShortFormat));
    cancel.throwIfCancelled();

    const QDateTime end = m_options.clock.now();
    const LogStore* logs = &m_logs;
    const auto read = [logs, since] { return logs->entries(since); };
    const QList<LogEntry> stored = co_await runInBackground(read);
    cancel.throwIfCancelled();

    QList<DiagnosticsExport::LogEntry> entries = collect(stored, end, categories);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
    if (entries.size() > maxEntries) {
        // The newest entries are the ones that tell what just went wrong.
        entries.resize(maxEntries);
        entries.prepend(truncationEntry(m_options.clock.now()));
        AppLogger::general().error(u"Reached maximum log entry limit (%1)"_s, maxEntries);
    }

    DiagnosticsExport document;
    if (includeSystemInfo) {
        cancel.throwIfCancelled();
        const SystemInfo info = co_await m_systemInfo();
        document.systemInfo = DiagnosticsExport::CodableSystemInfo::from(info);
    }
    document.exportDate = m_options.clock.now();
    document.timeRange = {since, end};
    document.logEntries = std::move(entries);

    const double seconds = double(timer.elapsed()) / 1000.0;
    const QString duration = QString::asprintf("%.2f", seconds);
    AppLogger::general().info(u"Log extraction completed: %1 entries in %2s"_s, document.logEntries.size(), duration);
    if (seconds > slowExtractionSeconds)
        AppLogger::general().error(u"Log extraction took longer than expected: %1s (threshold: 5s)"_s, duration);
    co_return document;
}

QString DiagnosticsService::formatLogsAsJSON(const DiagnosticsExport& document)
{
    const QByteArray bytes = QJsonDocument(document.toJson()).toJson(QJsonDocument::Indented);
    return QString::fromUtf8(bytes);
}

QCoro::Task<QString> DiagnosticsService::saveLogsToDownloads(DiagnosticsExport document) const
{
    const QString folder = m_options.downloadsFolder();
    if (folder.isEmpty()) {
        AppLogger::general().error(u"Failed to locate Downloads directory"_s);
        throw DiagnosticsError(DiagnosticsError::Code::downloadsDirectoryNotFound);
    }
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        const QString reason = u"The folder %1 could not be created."_s.arg(folder);
        AppLogger::general().error(u"Failed to save diagnostics file: %1"_s, reason);
        throw DiagnosticsError(DiagnosticsError::Code::fileWriteFailed, reason);
    }
    const QString name = u"quillmarsh-diagnostics-"_s
                         + QLocale::c().toString(m_options.clock.now().toLocalTime(), u"yyyy-MM-dd-HHmmss"_s)
                         + u".json"_s;
    const QString path = QDir(folder).filePath(name);

    const auto write = [path, document] { return writePrivately(path, formatLogsAsJSON(document).toUtf8()); };
    const QString failure = co_await runInBackground(write);
    if (!failure.isEmpty()) {
        AppLogger::general().error(u"Failed to save diagnostics file: %1"_s, failure);
        throw DiagnosticsError(DiagnosticsError::Code::fileWriteFailed, failure);
    }
    AppLogger::general().info(u"Diagnostics saved to: %1"_s, pub(path));

    const qint64 size = QFileInfo(path).size();
    if (size > largeFileBytes)
        AppLogger::general().error(u"Diagnostics file is large: %1MB (threshold: 10MB)"_s,
                                   QString::asprintf("%.1f", double(size) / 1048576.0));
    co_return path;
}

} // namespace qm
