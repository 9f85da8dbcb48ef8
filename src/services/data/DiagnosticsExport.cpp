/*
 * Writes a diagnostics document as JSON. The member `toJson` assembles the outer object and hands
 * log entries and system facts to the two free functions of the same name, while `from` copies the
 * facts out of a `SystemInfo` beforehand.
 */
#include "services/data/DiagnosticsExport.h"

#include "core/JsonCoding.h"
#include "models/SystemInfo.h"

namespace qm {

namespace {

// Shared by all the writers here, so dates have one format throughout the document.
constexpr DateCoding diagnosticsDates = DateCoding::iso8601Seconds;

QJsonObject toJson(const DiagnosticsExport::LogEntry& entry)
{
    return JsonWriter(diagnosticsDates)
        .set(u"timestamp", entry.timestamp)
        .set(u"category", entry.category)
        .set(u"level", entry.level)
        .set(u"message", entry.message)
        .object();
}

QJsonObject toJson(const DiagnosticsExport::CodableSystemInfo& info)
{
    // The byte counts are unsigned and are converted to qint64 for the writer, which is exact
    // below 2^63.
    return JsonWriter(diagnosticsDates)
        .set(u"osVersion", info.osVersion)
        .set(u"appVersion", info.appVersion)
        .set(u"buildNumber", info.buildNumber)
        .set(u"totalRAM", qint64(info.totalRAM))
        .set(u"freeRAM", qint64(info.freeRAM))
        .set(u"freeDiskSpace", qint64(info.freeDiskSpace))
        .set(u"ollamaInstalled", info.ollamaInstalled)
        .set(u"ollamaModels", info.ollamaModels)
        .object();
}

} // namespace

DiagnosticsExport::CodableSystemInfo DiagnosticsExport::CodableSystemInfo::from(const SystemInfo& info)
{
    // Values are assigned by position, so their order must follow the field declarations; swapped
    // neighbours of one type would still compile.
    return {info.osVersion, SystemInfo::appVersion(), SystemInfo::buildNumber(), info.totalRAM,
            info.freeRAM,   info.freeDiskSpace,       info.isOllamaInstalled,    info.installedModels};
}

QJsonObject DiagnosticsExport::toJson() const
{
    QJsonArray entries;
    // The `qm::` is needed: inside this member the plain name finds only the member itself, which
    // takes no argument.
    for (const LogEntry& entry : logEntries)
        entries.append(qm::toJson(entry));
    JsonWriter writer(diagnosticsDates);
    writer.set(u"version", version)
        .set(u"exportDate", exportDate)
        .set(u"timeRange",
             JsonWriter(diagnosticsDates).set(u"start", timeRange.start).set(u"end", timeRange.end).object())
        .set(u"logEntries", entries);
    if (systemInfo)
        writer.set(u"systemInfo", qm::toJson(*systemInfo));
    return writer.object();
}

} // namespace qm
