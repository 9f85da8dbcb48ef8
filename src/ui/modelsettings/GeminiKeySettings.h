#pragma once

#include "platform/CancelToken.h"
#include "platform/Sleeper.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace qm {

class AppState;
class HttpClient;
class KeychainService;

// The Gemini key of the model settings: the field, shown masked or in clear,
// the check against the service before the key is stored in the keyring,
// the removal of the stored key, and the one result line of the last key
// action. Exactly the key that was checked is stored. A new result line
// cancels the pending clear of an earlier one. Main thread.
class GeminiKeySettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the model settings")
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool showAPIKey READ showAPIKey WRITE setShowAPIKey NOTIFY showAPIKeyChanged)
    Q_PROPERTY(bool isValidating READ isValidating NOTIFY resultChanged)
    Q_PROPERTY(bool canValidate READ canValidate NOTIFY resultChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY resultChanged)
    Q_PROPERTY(bool validationSuccess READ validationSuccess NOTIFY resultChanged)

public:
    static constexpr std::chrono::milliseconds successShownFor{3000};
    static constexpr std::chrono::milliseconds clearedShownFor{2000};

    struct Dependencies
    {
        AppState& state;
        KeychainService& keychain;
        HttpClient& http;
        // The Gemini service's host.
        QUrl endpoint;
        // Times the clearing of the result line.
        Sleeper sleeper;
    };

    explicit GeminiKeySettings(Dependencies dependencies, QObject* parent = nullptr);
    ~GeminiKeySettings() override;

    [[nodiscard]] const QString& apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    [[nodiscard]] bool showAPIKey() const { return m_showAPIKey; }
    void setShowAPIKey(bool show);
    [[nodiscard]] bool isValidating() const { return m_isValidating; }
    [[nodiscard]] bool canValidate() const { return !m_apiKey.isEmpty() && !m_isValidating; }
    // Empty while no line shows.
    [[nodiscard]] const QString& validationMessage() const { return m_validationMessage; }
    [[nodiscard]] bool validationSuccess() const { return m_validationSuccess; }

    // The stored key into the field; a failure is only logged.
    Q_INVOKABLE void load();
    // Checks the field's key, untrimmed, and stores it when the service takes it.
    Q_INVOKABLE void validateAndSave();
    // Removes the stored key, with no confirmation.
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void apiKeyChanged();
    void showAPIKeyChanged();
    void resultChanged();

private:
    [[nodiscard]] QCoro::Task<void> runLoad();
    [[nodiscard]] QCoro::Task<void> runValidation(QString key);
    [[nodiscard]] QCoro::Task<void> runClear();
    [[nodiscard]] QCoro::Task<void> clearMessageLater(std::chrono::milliseconds after, CancelToken cancel);
    // The result line; with `clearAfter`, cleared then unless a newer line came.
    void showMessage(const QString& message, bool success,
                     std::optional<std::chrono::milliseconds> clearAfter = std::nullopt);
    void setValidating(bool validating);

    QPointer<AppState> m_state;
    KeychainService& m_keychain;
    HttpClient& m_http;
    QUrl m_endpoint;
    Sleeper m_sleeper;
    QString m_apiKey;
    bool m_showAPIKey = false;
    bool m_isValidating = false;
    QString m_validationMessage;
    bool m_validationSuccess = false;
    CancelToken m_pendingClear;
};

} // namespace qm
