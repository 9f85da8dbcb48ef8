#pragma once

#include "models/EmailAccount.h"
#include "models/EmailProvider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AccountAddition;
class AuthenticationService;

// The add-account sheet: the provider, the Office 365 shared-mailbox choice,
// and Connect, which signs in in the browser and hands the account to the
// application state. The sheet closes (`finished`) after handing it over,
// whether the state keeps the account or refuses it as a duplicate.
//
// A sign-in outlives the sheet: closing the sheet while the browser is open
// still adds the account when the sign-in succeeds. Main thread only.
class AccountSetupModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isGmail READ isGmail WRITE setGmail NOTIFY selectedProviderChanged)
    Q_PROPERTY(QStringList featureLines READ featureLines NOTIFY selectedProviderChanged)
    Q_PROPERTY(bool showSharedMailboxField READ showSharedMailboxField WRITE setShowSharedMailboxField NOTIFY
                   showSharedMailboxFieldChanged)
    Q_PROPERTY(
        QString sharedMailboxEmail READ sharedMailboxEmail WRITE setSharedMailboxEmail NOTIFY sharedMailboxEmailChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // Over the screens' application context.
    explicit AccountSetupModel(QObject* parent = nullptr);
    // Both must outlive every sign-in the sheet starts.
    AccountSetupModel(AuthenticationService& authentication, AccountAddition& addition, QObject* parent = nullptr);

    // What the sheet asked for when it started a sign-in.
    struct SharedMailboxRequest
    {
        bool enabled = false;
        QString address;
    };

    // The account to add for a signed-in one: an Office 365 sign-in becomes
    // the shared mailbox when one was asked for and its address is not blank
    // once spaces and tabs are trimmed; every other sign-in stays as it is.
    [[nodiscard]] static EmailAccount accountToAdd(const EmailAccount& signedIn, const SharedMailboxRequest& request);
    [[nodiscard]] static QStringList featureLines(EmailProvider provider);

    [[nodiscard]] EmailProvider selectedProvider() const { return m_selectedProvider; }
    void setSelectedProvider(EmailProvider provider);
    [[nodiscard]] bool isGmail() const { return m_selectedProvider == EmailProvider::gmail; }
    void setGmail(bool gmail);
    [[nodiscard]] QStringList featureLines() const { return featureLines(m_selectedProvider); }
    [[nodiscard]] bool showSharedMailboxField() const { return m_showSharedMailboxField; }
    void setShowSharedMailboxField(bool show);
    [[nodiscard]] const QString& sharedMailboxEmail() const { return m_sharedMailboxEmail; }
    void setSharedMailboxEmail(const QString& address);
    [[nodiscard]] bool isAuthenticating() const { return m_isAuthenticating; }
    [[nodiscard]] const QString& errorMessage() const { return m_errorMessage; }

    // Connect: ignored while a sign-in of this sheet runs.
    Q_INVOKABLE void authenticate();

Q_SIGNALS:
    void selectedProviderChanged();
    void showSharedMailboxFieldChanged();
    void sharedMailboxEmailChanged();
    void isAuthenticatingChanged();
    void errorMessageChanged();
    // The accounts part holds the signed-in account (or already held its
    // duplicate); comes just before `finished`.
    void accountAdded(const qm::EmailAccount& account);
    // The account was handed over: the sheet closes.
    void finished();

private:
    [[nodiscard]] QCoro::Task<void> signIn(EmailProvider provider, SharedMailboxRequest request);
    void setAuthenticating(bool authenticating);
    void setErrorMessage(const QString& message);

    AuthenticationService& m_authentication;
    AccountAddition& m_addition;
    EmailProvider m_selectedProvider = EmailProvider::office365;
    bool m_showSharedMailboxField = false;
    QString m_sharedMailboxEmail;
    bool m_isAuthenticating = false;
    QString m_errorMessage;
};

} // namespace qm
