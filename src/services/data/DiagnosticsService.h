#pragma once

#include "core/Clock.h"
#include "platform/CancelToken.h"
#include "services/data/DiagnosticsExport.h"

#include <QCoroTask>

#include <functional>

namespace qm {

class LogStore;

// Collects the program's own recent log entries from its log store (earlier
// runs within the window included) and the machine facts, and writes them as
// a JSON diagnostics file into the Downloads folder. The message text that
// detailed logging put into the log is left out (DiagnosticsRedaction). Main
// thread; the log store must outlive it.
class DiagnosticsService
{
public:
    static constexpr qsizetype maxEntries = 10000;
    using SystemInfoProvider = std::function<QCoro::Task<SystemInfo>()>;

    struct Options
    {
        Options();

        // The Downloads folder; empty when there is none.
        std::function<QString()> downloadsFolder;
        Clock clock;
    };

    DiagnosticsService(const LogStore& logs, SystemInfoProvider systemInfo, Options options = {});

    // The entries of the program's subsystem from `since` to now, of the
    // given categories (all when empty), newest first. Past the limit the
    // newest 10,000 are kept, after an entry saying so. Throws
    // CancellationError when `cancel` fires before the store is read, after
    // it, or before the machine facts; DiagnosticsError otherwise.
    [[nodiscard]] QCoro::Task<DiagnosticsExport> extractLogs(QDateTime since, QStringList categories,
                                                             bool includeSystemInfo, CancelToken cancel = {}) const;
    // Indented JSON with sorted keys.
    [[nodiscard]] static QString formatLogsAsJSON(const DiagnosticsExport& document);
    // Writes "quillmarsh-diagnostics-<local yyyy-MM-dd-HHmmss>.json" atomically
    // into the Downloads folder (created when missing), readable by the user
    // alone (0600), and returns its path.
    // Throws DiagnosticsError `downloadsDirectoryNotFound` or `fileWriteFailed`.
    [[nodiscard]] QCoro::Task<QString> saveLogsToDownloads(DiagnosticsExport document) const;
    // Where `saveLogsToDownloads` writes; empty when there is no such folder.
    [[nodiscard]] QString downloadsFolder() const { return m_options.downloadsFolder(); }

private:
    const LogStore& m_logs;
    SystemInfoProvider m_systemInfo;
    Options m_options;
};

} // namespace qm
