#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

namespace qm {

struct SystemInfo;

// The diagnostics document: the program's recent log entries, newest first,
// with facts about the machine. Dates are written to the whole second in UTC.
struct DiagnosticsExport
{
    struct TimeRange
    {
        QDateTime start;
        // Entries after it were not collected.
        QDateTime end;

        friend bool operator==(const TimeRange&, const TimeRange&) = default;
    };

    struct LogEntry
    {
        QDateTime timestamp;
        QString category;
        // "debug", "info", "notice", "error" or "fault".
        QString level;
        QString message;

        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };

    struct CodableSystemInfo
    {
        QString osVersion;
        QString appVersion;
        QString buildNumber;
        quint64 totalRAM = 0;
        quint64 freeRAM = 0;
        quint64 freeDiskSpace = 0;
        bool ollamaInstalled = false;
        QStringList ollamaModels;

        // The facts of `info`, with the program's version and build.
        [[nodiscard]] static CodableSystemInfo from(const SystemInfo& info);

        friend bool operator==(const CodableSystemInfo&, const CodableSystemInfo&) = default;
    };

    QString version = QStringLiteral("1.0");
    QDateTime exportDate;
    TimeRange timeRange;
    // Left out of the JSON when none.
    std::optional<CodableSystemInfo> systemInfo;
    QList<LogEntry> logEntries;

    [[nodiscard]] QJsonObject toJson() const;

    friend bool operator==(const DiagnosticsExport&, const DiagnosticsExport&) = default;
};

} // namespace qm
