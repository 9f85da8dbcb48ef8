#pragma once

#include "models/EmailAccount.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AccountReauthentication;
class AppState;
class EmailProcessor;
class RefreshTokenPersistence;

// The emails tab's alerts. One alert with one "OK" tells of a failure or of
// a finished sign-in, each under its own title; the others ask about the
// Gemini quota, a sign-in to renew, a run to cancel, a sign-in that could not
// be saved; two more tell of settings that could not be read and of what a
// restore changed. Each shows while what raised it is set; the buttons that
// only close it clear it again.
class EmailsTabAlerts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab")
    Q_PROPERTY(bool showingErrorAlert READ showingErrorAlert NOTIFY changed)
    Q_PROPERTY(QString errorAlertTitle READ errorAlertTitle NOTIFY changed)
    Q_PROPERTY(QString errorAlertText READ errorAlertText NOTIFY changed)
    Q_PROPERTY(bool showingQuotaAlert READ showingQuotaAlert NOTIFY changed)
    Q_PROPERTY(QString quotaMessage READ quotaMessage NOTIFY changed)
    Q_PROPERTY(bool showingReauthentication READ showingReauthentication NOTIFY changed)
    Q_PROPERTY(QString reauthenticationMessage READ reauthenticationMessage NOTIFY changed)
    Q_PROPERTY(bool showingCancelConfirmation READ showingCancelConfirmation NOTIFY changed)
    Q_PROPERTY(QString cancelConfirmationMessage READ cancelConfirmationMessage NOTIFY changed)
    Q_PROPERTY(bool showingPersistenceWarning READ showingPersistenceWarning NOTIFY changed)
    Q_PROPERTY(QString persistenceWarningMessage READ persistenceWarningMessage NOTIFY changed)
    Q_PROPERTY(bool showingSettingsWarning READ showingSettingsWarning NOTIFY changed)
    Q_PROPERTY(QString settingsWarningMessage READ settingsWarningMessage NOTIFY changed)
    Q_PROPERTY(bool showingRestoreNotice READ showingRestoreNotice NOTIFY changed)
    Q_PROPERTY(QString restoreNoticeMessage READ restoreNoticeMessage NOTIFY changed)

public:
    static constexpr auto reauthenticatedTitle = u"Re-authentication Successful";
    static constexpr auto reauthenticatedMessage =
        u"Re-authentication successful! Click the Sync button to fetch emails.";
    static constexpr auto reauthenticationFailedTitle = u"Re-authentication Failed";
    static constexpr auto processingErrorTitle = u"Processing Error";

    EmailsTabAlerts(AppState& state, EmailProcessor& processor, AccountReauthentication& reauthentication,
                    RefreshTokenPersistence& refreshTokens, QObject* parent = nullptr);
    ~EmailsTabAlerts() override;

    [[nodiscard]] bool showingErrorAlert() const { return m_errorAlert.has_value(); }
    [[nodiscard]] QString errorAlertTitle() const { return m_errorAlert ? m_errorAlert->title : QString(); }
    [[nodiscard]] QString errorAlertText() const;
    [[nodiscard]] bool showingQuotaAlert() const { return m_showingQuotaAlert; }
    [[nodiscard]] QString quotaMessage() const;
    [[nodiscard]] bool showingReauthentication() const;
    [[nodiscard]] QString reauthenticationMessage() const;
    [[nodiscard]] bool showingCancelConfirmation() const { return m_showingCancelConfirmation; }
    [[nodiscard]] QString cancelConfirmationMessage() const;
    [[nodiscard]] bool showingPersistenceWarning() const;
    [[nodiscard]] QString persistenceWarningMessage() const;
    [[nodiscard]] bool showingSettingsWarning() const;
    [[nodiscard]] QString settingsWarningMessage() const;
    [[nodiscard]] bool showingRestoreNotice() const;
    [[nodiscard]] QString restoreNoticeMessage() const;

    // A failure under the "Processing Error" title.
    void showError(const QString& message) { showAlert(QString::fromUtf16(processingErrorTitle), message); }
    void showAlert(const QString& title, const QString& message);
    void showQuotaAlert();
    void setShowingCancelConfirmation(bool showing);

    Q_INVOKABLE void closeErrorAlert();
    Q_INVOKABLE void closeQuotaAlert();
    Q_INVOKABLE void reauthenticatePending();
    Q_INVOKABLE void closeReauthentication();
    Q_INVOKABLE void retryTokenSave();
    Q_INVOKABLE void reauthenticateFromWarning();
    Q_INVOKABLE void closePersistenceWarning();
    Q_INVOKABLE void closeSettingsWarning();
    Q_INVOKABLE void closeRestoreNotice();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<void> reauthenticate(EmailAccount account);
    [[nodiscard]] QCoro::Task<void> saveTokenAgain(EmailAccount account);

    AppState& m_state;
    EmailProcessor& m_processor;
    AccountReauthentication& m_reauthentication;
    RefreshTokenPersistence& m_refreshTokens;

    struct MessageAlert
    {
        QString title;
        QString text;
    };
    std::optional<MessageAlert> m_errorAlert;
    bool m_showingQuotaAlert = false;
    bool m_showingCancelConfirmation = false;
};

} // namespace qm
