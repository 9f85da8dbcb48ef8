#include "platform/LogStore.h"

#include "core/JsonCoding.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace qm {

namespace {

QString rotatedPath(const QString& path)
{
    return path + QStringLiteral(".1");
}

void readInto(const QString& path, const QDateTime& since, QList<LogEntry>& into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        try {
            LogEntry entry = LogEntry::fromJson(JsonReader::parseObject(line));
            if (!since.isValid() || entry.time >= since)
                into.append(std::move(entry));
        } catch (const JsonDecodeError&) {
            // A line cut short by a crash must not hide the rest of the log.
        }
    }
}

} // namespace

LogStore::LogStore(QString filePath, qint64 maxBytes)
    : m_filePath(std::move(filePath))
    , m_maxBytes(maxBytes)
    , m_file(m_filePath)
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
}

QString LogStore::pathIn(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/Logs/quillmarsh-log.jsonl");
}

void LogStore::append(const LogEntry& entry)
{
    const QByteArray line = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
    const QMutexLocker lock(&m_mutex);
    rotateIfNeeded(line.size());
    if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    m_file.write(line);
    m_file.flush();
}

void LogStore::rotateIfNeeded(qint64 incoming)
{
    const qint64 size = m_file.isOpen() ? m_file.size() : QFileInfo(m_filePath).size();
    if (size + incoming <= m_maxBytes)
        return;
    m_file.close();
    QFile::remove(rotatedPath(m_filePath));
    QFile::rename(m_filePath, rotatedPath(m_filePath));
}

QList<LogEntry> LogStore::entries(const QDateTime& since) const
{
    const QMutexLocker lock(&m_mutex);
    QList<LogEntry> result;
    readInto(rotatedPath(m_filePath), since, result);
    readInto(m_filePath, since, result);
    return result;
}

} // namespace qm
