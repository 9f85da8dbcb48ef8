#pragma once

#include "core/DateCoding.h"
#include "core/LogLevel.h"

#include <QDateTime>
#include <QString>

class QJsonObject;

namespace qm {

// One entry of the program's own log, as the log store keeps it.
struct LogEntry
{
    QDateTime time;
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::notice;
    QString message;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::iso8601) const;
    [[nodiscard]] static LogEntry fromJson(const QJsonObject& object, DateCoding dates = DateCoding::iso8601);

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace qm
