#include "ui/syncsettings/BackgroundSyncSettingsModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundSyncWiring.h"
#include "ui/state/UiContext.h"

#include <QJsonDocument>
#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

BackgroundSyncSettingsModel::BackgroundSyncSettingsModel(QObject* parent)
    : BackgroundSyncSettingsModel(
        [] {
    const AppContext& context = UiContext::appContext();
    return Dependencies{context.settings(), *context.appState().preferences(), context.backgroundSync(), Sleeper()};
        }(),
        parent)
{
}

BackgroundSyncSettingsModel::BackgroundSyncSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_settings(dependencies.settings)
    , m_preferences(&dependencies.preferences)
    , m_wiring(dependencies.wiring)
    , m_sleeper(std::move(dependencies.sleeper))
{
    connect(m_preferences, &Preferences::llmProviderTypeChanged, this,
            &BackgroundSyncSettingsModel::showsOllamaSectionChanged);
    connect(m_preferences, &Preferences::markEmailAsReadOnViewChanged, this,
            &BackgroundSyncSettingsModel::markEmailAsReadOnViewChanged);
}

BackgroundSyncSettingsModel::~BackgroundSyncSettingsModel()
{
    m_confirmationTimer.cancel();
}

template <typename T>
void BackgroundSyncSettingsModel::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT configChanged();
}

void BackgroundSyncSettingsModel::setIsEnabled(bool enabled)
{
    change(m_config.isEnabled, enabled);
}

QString BackgroundSyncSettingsModel::enabledCaption() const
{
    return m_config.isEnabled
               ? u"Quillmarsh will periodically check for new emails and categorize them automatically."_s
               : u"Background sync disabled. Emails will only be fetched when you manually click 'Sync'."_s;
}

void BackgroundSyncSettingsModel::setIncrementalIntervalSeconds(int seconds)
{
    change(m_config.incrementalIntervalSeconds, seconds);
}

void BackgroundSyncSettingsModel::setFullReconciliationIntervalSeconds(int seconds)
{
    change(m_config.fullReconciliationIntervalSeconds, seconds);
}

void BackgroundSyncSettingsModel::setDeepSyncIntervalSeconds(int seconds)
{
    change(m_config.deepSyncIntervalSeconds, seconds);
}

void BackgroundSyncSettingsModel::setMinBatteryPercent(int percent)
{
    change(m_config.minBatteryPercent, percent);
}

void BackgroundSyncSettingsModel::setMaxCpuPercent(double percent)
{
    change(m_config.maxCpuPercent, percent);
}

void BackgroundSyncSettingsModel::setMaxMemoryPercent(double percent)
{
    change(m_config.maxMemoryPercent, percent);
}

void BackgroundSyncSettingsModel::setCheckOllamaAvailability(bool check)
{
    change(m_config.checkOllamaAvailability, check);
}

void BackgroundSyncSettingsModel::setDeferIfOllamaActive(bool defer)
{
    change(m_config.deferIfOllamaActive, defer);
}

void BackgroundSyncSettingsModel::setMaxConcurrentOllamaRequests(int count)
{
    change(m_config.maxConcurrentOllamaRequests, count);
}

QString BackgroundSyncSettingsModel::fullReconciliationText() const
{
    return formatTimeInterval(m_config.fullReconciliationIntervalSeconds);
}

QString BackgroundSyncSettingsModel::batteryText() const
{
    return QString::number(m_config.minBatteryPercent) + u'%';
}

QString BackgroundSyncSettingsModel::cpuText() const
{
    return QString::number(qint64(m_config.maxCpuPercent)) + u'%';
}

QString BackgroundSyncSettingsModel::memoryText() const
{
    return QString::number(qint64(m_config.maxMemoryPercent)) + u'%';
}

bool BackgroundSyncSettingsModel::showsOllamaSection() const
{
    return m_preferences && m_preferences->llmProviderType() == LLMProviderType::ollama;
}

bool BackgroundSyncSettingsModel::markEmailAsReadOnView() const
{
    return m_preferences && m_preferences->markEmailAsReadOnView();
}

void BackgroundSyncSettingsModel::setMarkEmailAsReadOnView(bool mark)
{
    if (m_preferences)
        m_preferences->setMarkEmailAsReadOnView(mark);
}

QString BackgroundSyncSettingsModel::formatTimeInterval(int seconds)
{
    constexpr int halfHour = 1800;
    if (seconds < halfHour) {
        const int minutes = seconds / 60;
        return countText(minutes, u"minute", u"minutes");
    }
    const double hours = seconds / 3600.0;
    if (hours != std::trunc(hours))
        return QString::asprintf("%.1f hours", hours);
    const qint64 whole = qint64(hours);
    return countText(whole, u"hour", u"hours");
}

void BackgroundSyncSettingsModel::loadConfig()
{
    const std::optional<QByteArray> stored = m_settings.data(BackgroundSyncConfig::settingsKey.toString());
    if (!stored || stored->isEmpty())
        return;
    try {
        const BackgroundSyncConfig config = BackgroundSyncConfig::fromJson(JsonReader::parseObject(*stored));
        if (config == m_config)
            return;
        m_config = config;
        Q_EMIT configChanged();
    } catch (const JsonDecodeError&) {
        // Another version's value, or a damaged one: the tab keeps what it shows.
    }
}

void BackgroundSyncSettingsModel::saveConfig()
{
    m_settings.setData(BackgroundSyncConfig::settingsKey.toString(),
                       QJsonDocument(m_config.toJson()).toJson(QJsonDocument::Compact));
    m_wiring.updateBackgroundSyncConfig(m_config);
    setShowingSaveConfirmation(true);
    // A later save shows its confirmation for the full time.
    m_confirmationTimer.cancel();
    m_confirmationTimer = CancelToken();
    (void)hideConfirmationLater(m_confirmationTimer);
}

QCoro::Task<void> BackgroundSyncSettingsModel::hideConfirmationLater(CancelToken cancel)
{
    const QPointer<BackgroundSyncSettingsModel> self(this);
    try {
        co_await m_sleeper.sleep(confirmationTime, cancel);
    } catch (...) {
        co_return;
    }
    if (self)
        self->setShowingSaveConfirmation(false);
}

void BackgroundSyncSettingsModel::setShowingSaveConfirmation(bool showing)
{
    if (m_showingSaveConfirmation == showing)
        return;
    m_showingSaveConfirmation = showing;
    Q_EMIT showingSaveConfirmationChanged();
}

} // namespace qm
