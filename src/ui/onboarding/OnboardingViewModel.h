#pragma once

#include "models/EmailAccount.h"
#include "models/RAMSetupType.h"
#include "models/SystemInfo.h"
#include "platform/CancelToken.h"
#include "ui/onboarding/LLMSetupOption.h"
#include "ui/onboarding/OnboardingServices.h"
#include "ui/onboarding/OnboardingStep.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The first run's state and work: the step shown, the system check, the
// download of a local model from the configured Ollama server with its
// progress, and the record that the first run is over. One per onboarding
// window; main thread only.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The step's place in `OnboardingStep`, from 0 for the welcome.
    Q_PROPERTY(int currentStep READ currentStepIndex NOTIFY currentStepChanged)
    Q_PROPERTY(bool hasSystemInfo READ hasSystemInfo NOTIFY systemInfoChanged)
    // The machine facts; empty before the first check.
    Q_PROPERTY(QVariantMap systemInfo READ systemInfoMap NOTIFY systemInfoChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(SetupChoice setupChoice READ setupChoiceKind NOTIFY setupChoiceChanged)
    Q_PROPERTY(double modelDownloadProgress READ modelDownloadProgress NOTIFY modelDownloadProgressChanged)
    Q_PROPERTY(bool isDownloadingModel READ isDownloadingModel NOTIFY isDownloadingModelChanged)
    Q_PROPERTY(QString modelDownloadStatus READ modelDownloadStatus NOTIFY modelDownloadStatusChanged)
    Q_PROPERTY(bool hasConnectedAccount READ hasConnectedAccount NOTIFY connectedAccountChanged)
    // The mailbox address, a shared mailbox's own rather than its sign-in's.
    Q_PROPERTY(QString connectedAccountEmail READ connectedAccountEmail NOTIFY connectedAccountChanged)
    // "Gmail" or "Office 365".
    Q_PROPERTY(QString connectedAccountProvider READ connectedAccountProvider NOTIFY connectedAccountChanged)

public:
    static constexpr auto hasCompletedKey = u"hasCompletedOnboarding";
    static constexpr auto completedDateKey = u"onboardingCompletedDate";

    using Services = OnboardingServices;

    // The kind of the set-up choice, for QML.
    enum class SetupChoice { None, Local, CustomAPI, SkipForNow };
    Q_ENUM(SetupChoice)

    // Over the screens' application context.
    explicit OnboardingViewModel(QObject* parent = nullptr);
    explicit OnboardingViewModel(Services services, QObject* parent = nullptr);

    // One step on; leaving `welcome` starts a system check (not awaited),
    // reaching `complete` records completion. Nothing at `complete`.
    Q_INVOKABLE void nextStep();
    // One step back; nothing else. Nothing at `welcome`.
    Q_INVOKABLE void previousStep();

    // Refreshes the machine facts and the memory class; proposes the model
    // for the machine's memory while none is chosen. Never throws.
    [[nodiscard]] QCoro::Task<void> performSystemCheck();
    // Points the user to the download page: sets `error` to the guidance and
    // opens the page in the browser.
    Q_INVOKABLE void installOllama();
    // Opens the download page in the browser; changes nothing.
    Q_INVOKABLE void openDownloadPage();
    // Pulls `name` from the configured server, with progress. Throws
    // OnboardingError `ollamaNotInstalled` (no check, or no Ollama),
    // `ollamaNotRunning` (the server does not answer; nothing changes) or
    // `modelDownloadFailed` (any failure but a cancel, a time-out included).
    // A cancel of `downloadTask` ends it quietly with the progress reset. A
    // call while a download runs is refused and changes nothing.
    [[nodiscard]] QCoro::Task<void> downloadModel(QString name);
    // Cancels the running download and forgets its handle.
    Q_INVOKABLE void cancelDownload();

    void addAccount(const EmailAccount& account);
    // Records completion; with a local model chosen, makes it the model in use.
    void completeOnboarding();

    [[nodiscard]] OnboardingStep currentStep() const { return m_currentStep; }
    [[nodiscard]] int currentStepIndex() const { return int(m_currentStep); }
    [[nodiscard]] const std::optional<SystemInfo>& systemInfo() const { return m_systemInfo; }
    [[nodiscard]] bool hasSystemInfo() const { return m_systemInfo.has_value(); }
    [[nodiscard]] QVariantMap systemInfoMap() const;
    [[nodiscard]] RAMSetupType recommendedSetup() const { return m_recommendedSetup; }
    // Empty while none is chosen.
    [[nodiscard]] const QString& selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString& model);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // Empty while there is none.
    [[nodiscard]] const QString& error() const { return m_error; }
    void setError(const QString& error);
    [[nodiscard]] double modelDownloadProgress() const { return m_modelDownloadProgress; }
    [[nodiscard]] bool isDownloadingModel() const { return m_isDownloadingModel; }
    [[nodiscard]] const QString& modelDownloadStatus() const { return m_modelDownloadStatus; }
    // The running, or last, download's cancel handle.
    [[nodiscard]] const std::optional<CancelToken>& downloadTask() const { return m_downloadTask; }
    void setDownloadTask(const std::optional<CancelToken>& task) { m_downloadTask = task; }
    [[nodiscard]] const std::optional<LLMSetupOption>& setupChoice() const { return m_setupChoice; }
    [[nodiscard]] SetupChoice setupChoiceKind() const;
    void setSetupChoice(const std::optional<LLMSetupOption>& choice);
    [[nodiscard]] const std::optional<EmailAccount>& connectedAccount() const { return m_connectedAccount; }
    [[nodiscard]] bool hasConnectedAccount() const { return m_connectedAccount.has_value(); }
    [[nodiscard]] QString connectedAccountEmail() const;
    [[nodiscard]] QString connectedAccountProvider() const;

Q_SIGNALS:
    void currentStepChanged();
    void systemInfoChanged();
    void recommendedSetupChanged();
    void selectedModelChanged();
    void isLoadingChanged();
    void errorChanged();
    void modelDownloadProgressChanged();
    void isDownloadingModelChanged();
    void modelDownloadStatusChanged();
    void setupChoiceChanged();
    void connectedAccountChanged();

private:
    void setCurrentStep(OnboardingStep step);
    void setIsLoading(bool loading);
    // The three download properties together.
    void setDownload(bool running, double progress, const QString& status);
    void applyProgress(quint64 run, double fraction, const QString& status);

    Services m_services;
    OnboardingStep m_currentStep = OnboardingStep::welcome;
    std::optional<SystemInfo> m_systemInfo;
    RAMSetupType m_recommendedSetup = RAMSetupType::full;
    QString m_selectedModel;
    bool m_isLoading = false;
    QString m_error;
    double m_modelDownloadProgress = 0.0;
    bool m_isDownloadingModel = false;
    QString m_modelDownloadStatus;
    std::optional<CancelToken> m_downloadTask;
    std::optional<LLMSetupOption> m_setupChoice;
    std::optional<EmailAccount> m_connectedAccount;
    // Which download the progress reports belong to; reports of an earlier
    // one are dropped.
    quint64 m_downloadRun = 0;
};

} // namespace qm
