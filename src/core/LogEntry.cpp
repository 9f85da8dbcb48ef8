#include "core/LogEntry.h"

#include "core/JsonCoding.h"

namespace qm {

QJsonObject LogEntry::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"time", time)
        .set(u"subsystem", subsystem)
        .set(u"category", category)
        .set(u"level", level)
        .set(u"message", message)
        .object();
}

LogEntry LogEntry::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader reader(object, dates);
    return {
        .time = reader.date(u"time"),
        .subsystem = reader.string(u"subsystem"),
        .category = reader.string(u"category"),
        .level = reader.enumeration<LogLevel>(u"level"),
        .message = reader.string(u"message"),
    };
}

} // namespace qm
