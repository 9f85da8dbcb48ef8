#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppReset;
class ProcessingState;
class StartupSequence;

// The lock screen: progress while the key is unlocked, the failure with
// "Try Again", and after three retries "Reset App".
class LockScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY changed)

public:
    enum class Phase { Unlocking, Failed, Initializing };
    Q_ENUM(Phase)

    // "Reset App" shows from this many presses of "Try Again" on.
    static constexpr int retriesBeforeReset = 3;

    // Over the screens' application context.
    explicit LockScreenModel(QObject* parent = nullptr);
    // Each must outlive the model.
    LockScreenModel(ProcessingState& processing, StartupSequence& startup, AppReset& reset, QObject* parent = nullptr);

    [[nodiscard]] Phase phase() const;
    [[nodiscard]] QString errorText() const;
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
    StartupSequence& m_startup;
    AppReset& m_reset;
    bool m_isResetting = false;
};

} // namespace qm
