#pragma once

#include "core/Clock.h"
#include "platform/Sleeper.h"
#include "services/llm/OllamaServiceFactory.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;
class GeminiKeySettings;
class GeminiQuotaSettings;
class HttpClient;
class InstructionSettings;
class KeychainService;
class OllamaServerSettings;

// The language-model tab of the settings: the provider, saved as soon as
// it is chosen; the Gemini key and quota or the local server, whichever
// the provider needs; the per-sync cap, which lasts until the program
// quits; and the user's own categorisation rules. Main thread.
class LLMSettingsModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/modelsettings/GeminiKeySettings.h")
    Q_MOC_INCLUDE("ui/modelsettings/GeminiQuotaSettings.h")
    Q_MOC_INCLUDE("ui/modelsettings/InstructionSettings.h")
    Q_MOC_INCLUDE("ui/modelsettings/OllamaServerSettings.h")
    QML_ELEMENT
    Q_PROPERTY(bool isGemini READ isGemini WRITE setIsGemini NOTIFY providerChanged)
    Q_PROPERTY(QString providerInfo READ providerInfo NOTIFY providerChanged)
    Q_PROPERTY(int maxEmailsToFetch READ maxEmailsToFetch WRITE setMaxEmailsToFetch NOTIFY maxEmailsToFetchChanged)
    Q_PROPERTY(qm::GeminiKeySettings* cloudKey READ cloudKey CONSTANT)
    Q_PROPERTY(qm::GeminiQuotaSettings* quota READ quota CONSTANT)
    Q_PROPERTY(qm::OllamaServerSettings* server READ server CONSTANT)
    Q_PROPERTY(qm::InstructionSettings* instructions READ instructions CONSTANT)

public:
    struct Dependencies
    {
        AppState& state;
        KeychainService& keychain;
        HttpClient& http;
        // The Gemini service's host, and the local server's default address.
        QUrl geminiEndpoint;
        QString defaultOllamaURL;
        OllamaServiceFactory ollama;
        // Times the result lines and the pause in typing an address.
        Sleeper sleeper;
        Clock clock;
        // The calendar of the quota's month.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    explicit LLMSettingsModel(QObject* parent = nullptr);
    explicit LLMSettingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~LLMSettingsModel() override;

    [[nodiscard]] bool isGemini() const;
    // Saves the choice, so that it outlasts the program.
    void setIsGemini(bool gemini);
    [[nodiscard]] QString providerInfo() const;
    [[nodiscard]] int maxEmailsToFetch() const;
    void setMaxEmailsToFetch(int count);

    [[nodiscard]] GeminiKeySettings* cloudKey() const { return m_cloudKey; }
    [[nodiscard]] GeminiQuotaSettings* quota() const { return m_quota; }
    [[nodiscard]] OllamaServerSettings* server() const { return m_server; }
    [[nodiscard]] InstructionSettings* instructions() const { return m_instructions; }

    // Each time the tab comes on screen: the stored key for Gemini, else the
    // local server's models.
    Q_INVOKABLE void shown();

Q_SIGNALS:
    void providerChanged();
    void maxEmailsToFetchChanged();

private:
    QPointer<AppState> m_state;
    GeminiKeySettings* m_cloudKey;
    GeminiQuotaSettings* m_quota;
    OllamaServerSettings* m_server;
    InstructionSettings* m_instructions;
};

} // namespace qm
