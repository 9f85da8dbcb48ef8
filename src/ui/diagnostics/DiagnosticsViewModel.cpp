#include "ui/diagnostics/DiagnosticsViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/GigabyteText.h"
#include "services/data/DiagnosticsService.h"
#include "services/llm/SystemInfoSource.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/state/UiContext.h"

#include <QDir>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QVariantMap diagnosticsInfoRow(const QString& label, const QString& value)
{
    return {{u"label"_s, label}, {u"value"_s, value}};
}

} // namespace

DiagnosticsViewModel::DiagnosticsViewModel(QObject* parent)
    : DiagnosticsViewModel(
        [] {
    const AppContext& context = UiContext::appContext();
    const SystemInfoSource* source = &context.systemInfoSource();
    return Dependencies{context.diagnosticsService(), [source] { return source->current(); },
                        *context.appState().preferences(), context.fileRevealer(), context.clock()};
        }(),
        parent)
{
}

DiagnosticsViewModel::DiagnosticsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_diagnostics(dependencies.diagnostics)
    , m_systemInfoProvider(std::move(dependencies.systemInfo))
    , m_preferences(&dependencies.preferences)
    , m_revealer(std::move(dependencies.revealer))
    , m_clock(std::move(dependencies.clock))
{
    connect(m_preferences, &Preferences::detailedLoggingEnabledChanged, this,
            &DiagnosticsViewModel::detailedLoggingEnabledChanged);
}

DiagnosticsViewModel::~DiagnosticsViewModel() = default;

bool DiagnosticsViewModel::detailedLoggingEnabled() const
{
    return m_preferences && m_preferences->detailedLoggingEnabled();
}

// The preference writes itself to the settings and logs the change.
void DiagnosticsViewModel::setDetailedLoggingEnabled(bool enabled)
{
    if (m_preferences)
        m_preferences->setDetailedLoggingEnabled(enabled);
}

QVariantList DiagnosticsViewModel::infoRows() const
{
    if (!m_systemInfo)
        return {};
    const SystemInfo& info = *m_systemInfo;
    return {
        diagnosticsInfoRow(u"OS Version"_s, info.osVersion),
        diagnosticsInfoRow(u"App Version"_s, versionText(SystemInfo::appVersion(), SystemInfo::buildNumber())),
        // The machine's physical memory, not what is free of it.
        diagnosticsInfoRow(u"Total RAM"_s, gigabytes(info.totalRAM)),
        diagnosticsInfoRow(u"Free Disk Space"_s, gigabytes(info.freeDiskSpace)),
        diagnosticsInfoRow(u"Ollama Status"_s, info.ollamaStatus()),
    };
}

QString DiagnosticsViewModel::successMessage() const
{
    return u"Diagnostics logs saved to:\n"_s + m_exportedFilePath;
}

QString DiagnosticsViewModel::saveLocationText() const
{
    QString folder = QDir::toNativeSeparators(m_diagnostics.downloadsFolder());
    if (folder.isEmpty())
        return u"No Downloads folder was found, so the logs cannot be saved."_s;
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    if (folder == home || folder.startsWith(home + QDir::separator()))
        folder.replace(0, home.size(), u"~"_s);
    return u"Logs will be saved to your Downloads folder (%1), in a file named with the date and time of the "
           u"export."_s.arg(folder);
}

QString DiagnosticsViewModel::versionText(const QString& version, const QString& build)
{
    if (build == SystemInfo::unknown)
        return version;
    return version + u" (Build "_s + build + u")"_s;
}

QString DiagnosticsViewModel::gigabytes(quint64 bytes)
{
    return gigabytesText(bytes) + u" GB"_s;
}

// ---- Machine facts ---------------------------------------------------------------

void DiagnosticsViewModel::shown()
{
    if (m_isLoadingSystemInfo)
        return;
    m_isLoadingSystemInfo = true;
    Q_EMIT systemInfoChanged();
    [[maybe_unused]] QCoro::Task<void> loading = runLoadSystemInfo();
}

QCoro::Task<void> DiagnosticsViewModel::runLoadSystemInfo()
{
    const QPointer<DiagnosticsViewModel> self(this);
    std::optional<SystemInfo> facts;
    try {
        QCoro::Task<SystemInfo> reading = m_systemInfoProvider();
        facts = co_await reading;
    } catch (const std::exception& error) {
        // The facts source falls back on its own; this only keeps a broken
        // one from leaving the tab loading for ever.
        AppLogger::general().error(u"Failed to read system information: %1"_s, errorDescription(error));
    }
    if (!self)
        co_return;
    if (facts)
        m_systemInfo = std::move(facts);
    m_isLoadingSystemInfo = false;
    Q_EMIT systemInfoChanged();
}

// ---- Extraction ------------------------------------------------------------------

void DiagnosticsViewModel::extractLogs()
{
    if (m_isExtracting)
        return;
    m_isExtracting = true;
    Q_EMIT extractionChanged();
    [[maybe_unused]] QCoro::Task<void> extracting = runExtraction();
}

QCoro::Task<void> DiagnosticsViewModel::runExtraction()
{
    const QPointer<DiagnosticsViewModel> self(this);
    const QDateTime since = m_clock.now().addSecs(-extractionWindowSeconds);
    QString written;
    QString failure;
    try {
        QCoro::Task<DiagnosticsExport> extracting = m_diagnostics.extractLogs(since, {}, true);
        DiagnosticsExport document = co_await extracting;
        QCoro::Task<QString> saving = m_diagnostics.saveLogsToDownloads(std::move(document));
        written = co_await saving;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    if (written.isEmpty()) {
        m_errorMessage = failure;
        m_isExtracting = false;
        m_showError = true;
        Q_EMIT extractionChanged();
        AppLogger::general().error(u"Failed to export diagnostics: %1"_s, failure);
        co_return;
    }
    m_exportedFilePath = written;
    m_isExtracting = false;
    m_showSuccess = true;
    Q_EMIT extractionChanged();
    AppLogger::general().info(u"Diagnostics logs exported successfully"_s);
}

void DiagnosticsViewModel::revealExportedFile()
{
    if (!m_exportedFilePath.isEmpty() && m_revealer)
        m_revealer(m_exportedFilePath);
}

void DiagnosticsViewModel::dismissSuccess()
{
    if (!m_showSuccess)
        return;
    m_showSuccess = false;
    Q_EMIT extractionChanged();
}

void DiagnosticsViewModel::dismissError()
{
    if (!m_showError)
        return;
    m_showError = false;
    Q_EMIT extractionChanged();
}

} // namespace qm
