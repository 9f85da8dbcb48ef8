#include "ui/onboarding/OnboardingViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "models/OllamaModelInfo.h"
#include "platform/CancellationError.h"
#include "platform/SettingsStore.h"
#include "services/llm/OllamaService.h"
#include "services/llm/SystemInfoSource.h"
#include "state/AssignIfChanged.h"
#include "state/settings/Preferences.h"
#include "ui/onboarding/OnboardingError.h"
#include "ui/state/UiContext.h"

#include <QPointer>
#include <QUrl>

namespace qm {

using namespace Qt::StringLiterals;

OnboardingViewModel::OnboardingViewModel(QObject* parent)
    : OnboardingViewModel(UiContext::appContext().onboardingServices(), parent)
{
}

OnboardingViewModel::OnboardingViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void OnboardingViewModel::nextStep()
{
    switch (m_currentStep) {
    case OnboardingStep::welcome:
        setCurrentStep(OnboardingStep::systemCheck);
        (void)performSystemCheck();
        return;
    case OnboardingStep::systemCheck:
        setCurrentStep(OnboardingStep::llmSetup);
        return;
    case OnboardingStep::llmSetup:
        setCurrentStep(OnboardingStep::accountSetup);
        return;
    case OnboardingStep::accountSetup:
        setCurrentStep(OnboardingStep::complete);
        completeOnboarding();
        return;
    case OnboardingStep::complete:
        return;
    }
}

void OnboardingViewModel::previousStep()
{
    switch (m_currentStep) {
    case OnboardingStep::welcome:
        return;
    case OnboardingStep::systemCheck:
        setCurrentStep(OnboardingStep::welcome);
        return;
    case OnboardingStep::llmSetup:
        setCurrentStep(OnboardingStep::systemCheck);
        return;
    case OnboardingStep::accountSetup:
        setCurrentStep(OnboardingStep::llmSetup);
        return;
    case OnboardingStep::complete:
        setCurrentStep(OnboardingStep::accountSetup);
        return;
    }
}

QCoro::Task<void> OnboardingViewModel::performSystemCheck()
{
    const QPointer<OnboardingViewModel> self(this);
    setIsLoading(true);
    setError(QString());
    const SystemInfo info = co_await m_services.systemInfo.current();
    if (!self)
        co_return;

    m_systemInfo = info;
    Q_EMIT systemInfoChanged();
    if (assignIfChanged(m_recommendedSetup, ramSetupType(info.totalRAM)))
        Q_EMIT recommendedSetupChanged();
    // A model the user already picked stays picked.
    if (m_selectedModel.isEmpty())
        setSelectedModel(OllamaModelInfo::recommendedName(info.totalRAM));
    setIsLoading(false);
    AppLogger::general().info(u"System check complete: RAM=%1GB, Ollama=%2"_s,
                              pub(QString::asprintf("%f", double(info.totalRAM) / 1'000'000'000.0)),
                              pub(info.isOllamaInstalled ? u"true"_s : u"false"_s));
}

void OnboardingViewModel::installOllama()
{
    AppLogger::general().info(u"Starting Ollama installation"_s);
    setError(u"Please install Ollama from "_s + QString::fromUtf16(OnboardingError::downloadPage));
    openDownloadPage();
}

void OnboardingViewModel::openDownloadPage()
{
    if (m_services.browser)
        m_services.browser(QUrl(QString::fromUtf16(OnboardingError::downloadPage)));
}

QCoro::Task<void> OnboardingViewModel::downloadModel(QString name)
{
    const QPointer<OnboardingViewModel> self(this);
    if (m_isDownloadingModel) {
        AppLogger::general().info(u"Model download already running; %1 not started"_s, name);
        co_return;
    }
    if (!m_systemInfo || !m_systemInfo->isOllamaInstalled)
        throw OnboardingError(OnboardingError::Code::ollamaNotInstalled);

    const OllamaService server(m_services.http, m_services.preferences.ollamaBaseURL(), name);
    bool running = false;
    try {
        running = co_await server.checkStatus();
    } catch (const std::exception&) {
        running = false;
    }
    if (!self)
        co_return;
    if (!running)
        throw OnboardingError(OnboardingError::Code::ollamaNotRunning);
    if (m_isDownloadingModel) {
        AppLogger::general().info(u"Model download already running; %1 not started"_s, name);
        co_return;
    }

    AppLogger::general().info(u"Downloading model via HTTP API: %1"_s, name);
    setDownload(true, 0.0, u"Preparing..."_s);
    const CancelToken cancel;
    m_downloadTask = cancel;
    const quint64 run = ++m_downloadRun;
    const std::function<void(const OllamaService::PullProgress&)> onProgress =
        [self, run](const OllamaService::PullProgress& progress) {
        if (self)
            self->applyProgress(run, progress.fraction, progress.status);
    };

    std::exception_ptr failure;
    try {
        co_await server.pullModel(name, onProgress, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!failure) {
        setDownload(false, 1.0, u"Complete"_s);
        AppLogger::general().info(u"Model downloaded successfully: %1"_s, name);
        co_await performSystemCheck();
        co_return;
    }
    setDownload(false, 0.0, QString());
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // Only the user's cancel is quiet: a transfer that timed out failed.
        if (cancel.isCancelled() && isCancellation(error)) {
            AppLogger::general().info(u"Model download cancelled: %1"_s, name);
            co_return;
        }
        // The server's own words are what tell a missing model from a full disk.
        AppLogger::general().error(u"Model download failed: %1"_s, pub(errorDescription(error)));
    }
    throw OnboardingError(OnboardingError::Code::modelDownloadFailed);
}

void OnboardingViewModel::cancelDownload()
{
    if (m_downloadTask)
        m_downloadTask->cancel();
    m_downloadTask.reset();
}

void OnboardingViewModel::addAccount(const EmailAccount& account)
{
    m_connectedAccount = account;
    Q_EMIT connectedAccountChanged();
    AppLogger::general().info(u"Account connected during onboarding: %1"_s, account.email);
}

void OnboardingViewModel::completeOnboarding()
{
    SettingsStore& settings = m_services.settings;
    settings.setBool(QString::fromUtf16(hasCompletedKey), true);
    settings.setDate(QString::fromUtf16(completedDateKey), m_services.clock.now());
    // The first sync must use the model the user just installed, not a
    // default that may not be there.
    if (m_setupChoice && m_setupChoice->kind == LLMSetupOption::Kind::local) {
        Preferences& preferences = m_services.preferences;
        preferences.setOllamaModel(m_setupChoice->model);
        preferences.setLlmProviderType(LLMProviderType::ollama);
        preferences.saveSettings();
    }
    AppLogger::general().info(u"Onboarding completed"_s);
}

QString OnboardingViewModel::connectedAccountEmail() const
{
    return m_connectedAccount ? m_connectedAccount->email : QString();
}

QString OnboardingViewModel::connectedAccountProvider() const
{
    if (!m_connectedAccount)
        return {};
    return enumToString(m_connectedAccount->provider);
}

QVariantMap OnboardingViewModel::systemInfoMap() const
{
    if (!m_systemInfo)
        return {};
    const SystemInfo& info = *m_systemInfo;
    return {{u"totalRAM"_s, double(info.totalRAM)},           {u"freeRAM"_s, double(info.freeRAM)},
            {u"freeDiskSpace"_s, double(info.freeDiskSpace)}, {u"osVersion"_s, info.osVersion},
            {u"isOllamaInstalled"_s, info.isOllamaInstalled}, {u"installedModels"_s, info.installedModels},
            {u"ollamaStatus"_s, info.ollamaStatus()},         {u"readinessIssues"_s, info.readinessIssues()}};
}

OnboardingViewModel::SetupChoice OnboardingViewModel::setupChoiceKind() const
{
    if (!m_setupChoice)
        return SetupChoice::None;
    switch (m_setupChoice->kind) {
    case LLMSetupOption::Kind::local:
        return SetupChoice::Local;
    case LLMSetupOption::Kind::customAPI:
        return SetupChoice::CustomAPI;
    case LLMSetupOption::Kind::skipForNow:
        return SetupChoice::SkipForNow;
    }
    return SetupChoice::None;
}

void OnboardingViewModel::setSelectedModel(const QString& model)
{
    if (assignIfChanged(m_selectedModel, model))
        Q_EMIT selectedModelChanged();
}

void OnboardingViewModel::setError(const QString& error)
{
    if (assignIfChanged(m_error, error))
        Q_EMIT errorChanged();
}

void OnboardingViewModel::setSetupChoice(const std::optional<LLMSetupOption>& choice)
{
    if (assignIfChanged(m_setupChoice, choice))
        Q_EMIT setupChoiceChanged();
}

void OnboardingViewModel::setCurrentStep(OnboardingStep step)
{
    if (assignIfChanged(m_currentStep, step))
        Q_EMIT currentStepChanged();
}

void OnboardingViewModel::setIsLoading(bool loading)
{
    if (assignIfChanged(m_isLoading, loading))
        Q_EMIT isLoadingChanged();
}

void OnboardingViewModel::setDownload(bool running, double progress, const QString& status)
{
    if (assignIfChanged(m_isDownloadingModel, running))
        Q_EMIT isDownloadingModelChanged();
    if (assignIfChanged(m_modelDownloadProgress, progress))
        Q_EMIT modelDownloadProgressChanged();
    if (assignIfChanged(m_modelDownloadStatus, status))
        Q_EMIT modelDownloadStatusChanged();
}

void OnboardingViewModel::applyProgress(quint64 run, double fraction, const QString& status)
{
    if (run != m_downloadRun || !m_isDownloadingModel)
        return;
    setDownload(true, fraction, status);
}

} // namespace qm
