/*
 * Puts together the language-model settings: it builds the key, quota, server and instruction
 * models, passes each the dependencies it needs, and exposes them as constant properties. It
 * handles just two values itself, the provider and the number of emails to fetch, both read from
 * the application state and announced by forwarding that state's own signals.
 */
#include "ui/modelsettings/LLMSettingsModel.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/SelectionState.h"
#include "ui/modelsettings/GeminiKeySettings.h"
#include "ui/modelsettings/GeminiQuotaSettings.h"
#include "ui/modelsettings/InstructionSettings.h"
#include "ui/modelsettings/OllamaServerSettings.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

LLMSettingsModel::LLMSettingsModel(QObject* parent)
    : LLMSettingsModel(
        [] {
    const AppContext& context = UiContext::appContext();
    // The order must match the fields of Dependencies. The time zone is left out and takes its
    // default, the system's zone.
    return Dependencies{context.appState(),
                        context.keychainService(),
                        context.httpClient(),
                        context.endpoints().gemini,
                        context.endpoints().ollama.toString(),
                        context.ollamaServiceFactory(),
                        Sleeper(),
                        context.clock()};
        }(),
        parent)
{
}

// The four models get this object as parent, so Qt deletes them with it and the raw pointers need
// no cleanup.
LLMSettingsModel::LLMSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_cloudKey(new GeminiKeySettings({dependencies.state, dependencies.keychain, dependencies.http,
                                        dependencies.geminiEndpoint, dependencies.sleeper},
                                       this))
    , m_quota(new GeminiQuotaSettings(dependencies.state, dependencies.clock, dependencies.timeZone, this))
    , m_server(new OllamaServerSettings(
          {dependencies.state, dependencies.ollama, dependencies.defaultOllamaURL, dependencies.sleeper}, this))
    , m_instructions(new InstructionSettings(dependencies.state, this))
{
    connect(m_state->preferences(), &Preferences::llmProviderTypeChanged, this, &LLMSettingsModel::providerChanged);
    connect(m_state->selection(), &SelectionState::maxEmailsToFetchChanged, this,
            &LLMSettingsModel::maxEmailsToFetchChanged);
}

LLMSettingsModel::~LLMSettingsModel() = default;

bool LLMSettingsModel::isGemini() const
{
    // Every provider other than Gemini is treated as the local server.
    return m_state->preferences()->llmProviderType() == LLMProviderType::gemini;
}

void LLMSettingsModel::setIsGemini(bool gemini)
{
    // Writing back the current value must not trigger another save.
    if (gemini == isGemini())
        return;
    m_state->preferences()->setLlmProviderType(gemini ? LLMProviderType::gemini : LLMProviderType::ollama);
    m_state->saveSettings();
}

QString LLMSettingsModel::providerInfo() const
{
    return isGemini() ? u"Cloud processing with your API key (~$0.0001 per email)"_s
                      : u"Local processing on this computer (free)"_s;
}

int LLMSettingsModel::maxEmailsToFetch() const
{
    return m_state->selection()->maxEmailsToFetch();
}

void LLMSettingsModel::setMaxEmailsToFetch(int count)
{
    // Unlike the provider, this is not followed by saveSettings().
    m_state->selection()->setMaxEmailsToFetch(count);
}

void LLMSettingsModel::shown()
{
    // Only the chosen provider's data is loaded, so the stored key is not read while the local
    // server is in use.
    if (isGemini())
        m_cloudKey->load();
    else
        m_server->loadInstalledModels();
}

} // namespace qm
