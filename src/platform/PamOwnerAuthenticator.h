#pragma once

#include "platform/OwnerAuthenticator.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qm {

class PasswordAnswer;

// Owner authentication by the user's login password, checked through PAM.
//
// `authenticate()` asks for the password with `passwordRequested`; the lock
// screen answers with `submitPassword()` or `cancel()`. The PAM check blocks
// (and PAM delays failures on purpose), so it runs on a worker thread. One
// answer serves every request that is waiting for it. Each request checks a
// copy of its own and wipes it once checked; the text the lock screen
// submitted stays the lock screen's to clear.
class PamOwnerAuthenticator : public QObject, public OwnerAuthenticator
{
    Q_OBJECT

public:
    // Checks `password` for `user`; runs on a worker thread. The password is
    // wiped once the check returns, in any copy the check kept of it.
    using PasswordCheck = std::function<OwnerAuthenticationResult(const QString& user, const QString& password)>;

    // The current user, checked against the PAM service `pamService`.
    explicit PamOwnerAuthenticator(QString pamService = QStringLiteral("login"), QObject* parent = nullptr);
    // Any user and check; lets tests drive the prompt without PAM.
    PamOwnerAuthenticator(QString userName, PasswordCheck check, QObject* parent = nullptr);
    ~PamOwnerAuthenticator() override;

    [[nodiscard]] QCoro::Task<OwnerAuthenticationResult> authenticate(QString reason) override;

    [[nodiscard]] const QString& userName() const { return m_userName; }
    [[nodiscard]] bool isWaitingForPassword() const { return m_waiting > 0; }

    // The blocking PAM conversation: `password` for `user` under `pamService`,
    // whose configuration is read from `configFolder` when one is given.
    [[nodiscard]] static OwnerAuthenticationResult checkWithPam(const QString& pamService,
                                                                const QString& configFolder, const QString& user,
                                                                const QString& password);
    // The folder named by QUILLMARSH_PAM_CONFIG_DIR, where a test desktop
    // keeps its own service files; empty for the system's configuration.
    [[nodiscard]] static QString configFolderFromEnvironment();
    // The login name of the user running the program.
    [[nodiscard]] static QString currentUserName();

public Q_SLOTS:
    void submitPassword(const QString& password);
    void cancel();

Q_SIGNALS:
    // `reason` completes the sentence "Quillmarsh wants to ...".
    void passwordRequested(const QString& reason);
    // The answer to the current request; `password` is empty when cancelled.
    void answered(bool submitted, const QString& password);

private:
    QString m_userName;
    PasswordCheck m_check;
    int m_waiting = 0;
    // The answer the waiting requests share; none while nobody waits. A
    // second answer in the same turn finds none and is dropped, so no
    // request resumes twice.
    std::shared_ptr<PasswordAnswer> m_answer;
};

} // namespace qm
