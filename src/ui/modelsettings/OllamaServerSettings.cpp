#include "ui/modelsettings/OllamaServerSettings.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "services/llm/OllamaError.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/modelsettings/OllamaModelListModel.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The test runs on the page that chooses the model, above its button.
QString testFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OllamaError& error) {
        if (error.missingModel())
            return OllamaError::modelNotInstalledText(*error.missingModel(), u"above"_s);
    } catch (...) {
    }
    return errorDescription(failure);
}

} // namespace

OllamaServerSettings::OllamaServerSettings(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_ollama(std::move(dependencies.ollama))
    , m_defaultBaseURL(std::move(dependencies.defaultBaseURL))
    , m_sleeper(std::move(dependencies.sleeper))
    , m_models(new OllamaModelListModel(this))
{
    Preferences* preferences = dependencies.state.preferences();
    connect(preferences, &Preferences::ollamaBaseURLChanged, this, &OllamaServerSettings::baseURLChanged);
    connect(preferences, &Preferences::ollamaModelChanged, this, &OllamaServerSettings::refreshEntries);
    refreshEntries();
}

OllamaServerSettings::~OllamaServerSettings()
{
    // Quitting, or closing the tab, must not lose an address typed just before.
    m_pendingSave.cancel();
    if (m_savePending && m_state)
        m_state->saveSettings();
}

QString OllamaServerSettings::baseURL() const
{
    return m_state->preferences()->ollamaBaseURL();
}

void OllamaServerSettings::setBaseURL(const QString& url)
{
    if (url == baseURL())
        return;
    m_state->preferences()->setOllamaBaseURL(url);
    // Each keystroke waits anew; only the pause after the last one saves.
    m_pendingSave.cancel();
    m_pendingSave = CancelToken();
    m_savePending = true;
    (void)saveAfterPause(m_pendingSave);
}

QCoro::Task<void> OllamaServerSettings::saveAfterPause(CancelToken cancel)
{
    const QPointer<OllamaServerSettings> self(this);
    try {
        co_await m_sleeper.sleep(typingPause, cancel);
    } catch (...) {
        co_return;
    }
    if (!self || !self->m_state)
        co_return;
    self->m_savePending = false;
    self->m_state->saveSettings();
    self->loadInstalledModels();
}

QString OllamaServerSettings::model() const
{
    return m_state->preferences()->ollamaModel();
}

void OllamaServerSettings::setModel(const QString& model)
{
    if (model.isEmpty() || model == this->model())
        return;
    m_state->preferences()->setOllamaModel(model);
    m_state->saveSettings();
}

int OllamaServerSettings::modelRow() const
{
    return m_models->rowOf(model());
}

void OllamaServerSettings::refreshEntries()
{
    m_models->setEntries(OllamaModelListModel::entries(m_installedModels, model()));
    Q_EMIT modelChanged();
}

OllamaServerSettings::ModelView OllamaServerSettings::modelView() const
{
    if (m_isLoadingModels)
        return ModelView::Loading;
    if (!m_modelLoadError.isEmpty())
        return ModelView::Failed;
    return m_installedModels.isEmpty() ? ModelView::Empty : ModelView::Picker;
}

void OllamaServerSettings::loadInstalledModels()
{
    if (m_isLoadingModels)
        return;
    m_isLoadingModels = true;
    m_modelLoadError.clear();
    Q_EMIT modelsChanged();
    (void)runLoad();
}

QCoro::Task<void> OllamaServerSettings::runLoad()
{
    const QPointer<OllamaServerSettings> self(this);
    const OllamaService server = m_ollama();
    const QString loadedFrom = server.baseURL();
    QList<OllamaService::InstalledModel> models;
    bool failed = false;
    try {
        models = co_await server.listModels();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_isLoadingModels = false;
    if (failed)
        m_modelLoadError = QString::fromUtf16(unreachableText);
    else
        m_installedModels = models;
    refreshEntries();
    Q_EMIT modelsChanged();
    // The address changed while the list was on its way: that one counts.
    if (loadedFrom != baseURL())
        loadInstalledModels();
}

void OllamaServerSettings::checkOllamaStatus()
{
    if (m_isCheckingOllama)
        return;
    m_isCheckingOllama = true;
    m_ollamaStatus = u"Checking..."_s;
    Q_EMIT statusChanged();
    (void)runStatusCheck();
}

QCoro::Task<void> OllamaServerSettings::runStatusCheck()
{
    const QPointer<OllamaServerSettings> self(this);
    const OllamaService server = m_ollama();
    QString status;
    try {
        const bool available = co_await server.checkStatus();
        status = available ? u"Available \u2713"_s : u"Not responding"_s;
    } catch (...) {
        status = u"Error: "_s + errorDescription(std::current_exception());
    }
    if (!self)
        co_return;
    m_ollamaStatus = status;
    m_isCheckingOllama = false;
    Q_EMIT statusChanged();
}

void OllamaServerSettings::testModel()
{
    if (m_isTestingModel)
        return;
    m_isTestingModel = true;
    m_modelTestStatus = u"Testing model..."_s;
    Q_EMIT testChanged();
    (void)runTest();
}

QCoro::Task<void> OllamaServerSettings::runTest()
{
    const QPointer<OllamaServerSettings> self(this);
    const OllamaService server = m_ollama();
    try {
        const OllamaService::ModelTestResult result = co_await server.testModelWithQuery();
        if (!self)
            co_return;
        m_modelTestStatus = u"Success \u2713 ("_s + result.category + u" - "_s + result.responseTime + u"s)"_s;
        m_isTestingModel = false;
        Q_EMIT testChanged();
        AppLogger::llm().info(u"Model test successful: %1 - %2s"_s, result.category, pub(result.responseTime));
    } catch (...) {
        const QString description = testFailureText(std::current_exception());
        if (!self)
            co_return;
        m_modelTestStatus = u"Failed: "_s + description;
        m_isTestingModel = false;
        Q_EMIT testChanged();
        AppLogger::llm().error(u"Model test failed: %1"_s, pub(description));
    }
}

OllamaServerSettings::TestOutcome OllamaServerSettings::testOutcome() const
{
    if (m_modelTestStatus.contains(u"Success"))
        return TestOutcome::Success;
    if (m_modelTestStatus.contains(u"Failed"))
        return TestOutcome::Failure;
    return TestOutcome::None;
}

} // namespace qm
