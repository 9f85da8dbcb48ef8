#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppReset;
class PamOwnerAuthenticator;
class PasswordPrompt;
class ProcessingState;
class StartupSequence;

// The lock screen: the password field while the unlock waits for the login
// password, progress while it checks it, the failure with "Try Again", and
// after three retries "Reset App".
class LockScreenModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/shell/PasswordPrompt.h")
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(qm::PasswordPrompt* prompt READ prompt CONSTANT)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY changed)

public:
    enum class Phase { WaitingForPassword, Unlocking, Failed, Initializing };
    Q_ENUM(Phase)

    // "Reset App" shows from this many presses of "Try Again" on.
    static constexpr int retriesBeforeReset = 3;

    // Over the screens' application context.
    explicit LockScreenModel(QObject* parent = nullptr);
    // Each must outlive the model. `authenticator` may be null: then no
    // password is asked for here.
    LockScreenModel(ProcessingState& processing, StartupSequence& startup, AppReset& reset,
                    PamOwnerAuthenticator* authenticator, QObject* parent = nullptr);

    [[nodiscard]] Phase phase() const;
    // The state in a few words: "Waiting for your password", "Unlocking...",
    // "Unlock Failed"; none while the start-up has not reached the unlock.
    [[nodiscard]] QString headline() const;
    // What to do, or why it failed; "Initializing..." before the unlock.
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] PasswordPrompt* prompt() const { return m_prompt; }
    [[nodiscard]] bool canReset() const;
    [[nodiscard]] bool isResetting() const { return m_isResetting; }

    // Counts the press and runs the start-up sequence again.
    Q_INVOKABLE void retry();
    // The confirmed reset; ends in `resetFailed` or `resetCompleted`.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();
    void resetFailed(const QString& message);
    void resetCompleted();

private:
    QCoro::Task<void> runReset();

    QPointer<ProcessingState> m_processing;
    PasswordPrompt* m_prompt;
    StartupSequence& m_startup;
    AppReset& m_reset;
    bool m_isResetting = false;
};

} // namespace qm
