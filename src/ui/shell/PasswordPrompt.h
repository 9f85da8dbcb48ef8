#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class PamOwnerAuthenticator;

// The login-password field of the lock screen: shown while the owner check
// waits for a password, it hands the typed text to the check or cancels it.
// Without a password-based check the field never shows. The lock screen's
// model makes it.
class PasswordPrompt : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The lock screen's model makes it")
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY passwordChanged)

public:
    // `authenticator` may be null: then there is nothing to ask for.
    explicit PasswordPrompt(PamOwnerAuthenticator* authenticator, QObject* parent = nullptr);

    [[nodiscard]] bool isShown() const { return m_isShown; }
    [[nodiscard]] const QString& password() const { return m_password; }
    void setPassword(const QString& password);
    [[nodiscard]] bool canSubmit() const { return m_isShown && !m_password.isEmpty(); }

    // Hands the typed password to the waiting check and empties the field.
    Q_INVOKABLE void submit();
    // Tells the waiting check that the user declined.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void isShownChanged();
    void passwordChanged();

private:
    void setShown(bool shown);
    void clearPassword();

    QPointer<PamOwnerAuthenticator> m_authenticator;
    bool m_isShown = false;
    QString m_password;
};

} // namespace qm
