#pragma once

#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "services/llm/OllamaService.h"
#include "services/llm/OllamaServiceFactory.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace qm {

class AppState;
class OllamaModelListModel;

// The local model server of the model settings: its address, the model
// chosen among those it lists, a status check and one test categorisation.
// Every call builds a client from the settings as they are then. The
// address is saved and the list loaded again once typing pauses, and a
// list loaded for an address that changed meanwhile is loaded again. An
// address still waiting for its pause is saved when this object goes.
// Main thread.
class OllamaServerSettings : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/modelsettings/OllamaModelListModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Part of the model settings")
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString defaultBaseURL READ defaultBaseURL CONSTANT)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int modelRow READ modelRow NOTIFY modelChanged)
    Q_PROPERTY(qm::OllamaModelListModel* models READ models CONSTANT)
    Q_PROPERTY(ModelView modelView READ modelView NOTIFY modelsChanged)
    Q_PROPERTY(QString modelLoadError READ modelLoadError NOTIFY modelsChanged)
    Q_PROPERTY(bool isCheckingOllama READ isCheckingOllama NOTIFY statusChanged)
    Q_PROPERTY(QString ollamaStatus READ ollamaStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY statusChanged)
    Q_PROPERTY(bool isTestingModel READ isTestingModel NOTIFY testChanged)
    Q_PROPERTY(QString modelTestStatus READ modelTestStatus NOTIFY testChanged)
    Q_PROPERTY(TestOutcome testOutcome READ testOutcome NOTIFY testChanged)

public:
    enum class ModelView { Loading, Failed, Picker, Empty };
    Q_ENUM(ModelView)
    enum class TestOutcome { None, Success, Failure };
    Q_ENUM(TestOutcome)

    static constexpr std::chrono::milliseconds typingPause{500};
    static constexpr auto unreachableText = u"Ollama is not reachable \u2014 start Ollama to change models";

    struct Dependencies
    {
        AppState& state;
        OllamaServiceFactory ollama;
        // The address shown when the field is empty.
        QString defaultBaseURL;
        // Waits for the pause in typing.
        Sleeper sleeper;
    };

    explicit OllamaServerSettings(Dependencies dependencies, QObject* parent = nullptr);
    ~OllamaServerSettings() override;

    [[nodiscard]] QString baseURL() const;
    // Takes effect at once; saved, and the list loaded, after a pause.
    void setBaseURL(const QString& url);
    [[nodiscard]] const QString& defaultBaseURL() const { return m_defaultBaseURL; }
    [[nodiscard]] QString model() const;
    // Saved at once.
    void setModel(const QString& model);
    [[nodiscard]] int modelRow() const;
    [[nodiscard]] OllamaModelListModel* models() const { return m_models; }
    [[nodiscard]] ModelView modelView() const;
    [[nodiscard]] const QString& modelLoadError() const { return m_modelLoadError; }
    [[nodiscard]] bool isCheckingOllama() const { return m_isCheckingOllama; }
    [[nodiscard]] const QString& ollamaStatus() const { return m_ollamaStatus; }
    [[nodiscard]] bool isAvailable() const { return m_ollamaStatus.contains(u"Available"); }
    [[nodiscard]] bool isTestingModel() const { return m_isTestingModel; }
    [[nodiscard]] const QString& modelTestStatus() const { return m_modelTestStatus; }
    [[nodiscard]] TestOutcome testOutcome() const;

    // Nothing while a load runs.
    Q_INVOKABLE void loadInstalledModels();
    Q_INVOKABLE void checkOllamaStatus();
    Q_INVOKABLE void testModel();

Q_SIGNALS:
    void baseURLChanged();
    void modelChanged();
    void modelsChanged();
    void statusChanged();
    void testChanged();

private:
    [[nodiscard]] QCoro::Task<void> runLoad();
    [[nodiscard]] QCoro::Task<void> runStatusCheck();
    [[nodiscard]] QCoro::Task<void> runTest();
    [[nodiscard]] QCoro::Task<void> saveAfterPause(CancelToken cancel);
    void refreshEntries();

    QPointer<AppState> m_state;
    OllamaServiceFactory m_ollama;
    QString m_defaultBaseURL;
    Sleeper m_sleeper;
    OllamaModelListModel* m_models;
    QList<OllamaService::InstalledModel> m_installedModels;
    bool m_isLoadingModels = false;
    QString m_modelLoadError;
    bool m_isCheckingOllama = false;
    QString m_ollamaStatus = QStringLiteral("Not checked");
    bool m_isTestingModel = false;
    QString m_modelTestStatus = QStringLiteral("Not tested");
    CancelToken m_pendingSave;
    // An address typed and not yet saved.
    bool m_savePending = false;
};

} // namespace qm
