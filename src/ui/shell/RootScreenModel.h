#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ProcessingState;

// Which screen the main window shows: the recovery screen while the store
// could not be loaded, else the lock screen while start-up has yet to unlock
// the key and bring the accounts back, or the unlock failed, else the main
// shell. Follows every change of those fields.
class RootScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum class Screen { Recovery, Lock, Shell };
    Q_ENUM(Screen)

    // Over the screens' application state.
    explicit RootScreenModel(QObject* parent = nullptr);
    // `processing` must outlive the model.
    explicit RootScreenModel(ProcessingState& processing, QObject* parent = nullptr);

    [[nodiscard]] static Screen choose(bool hasDatabaseCorruption, bool isStartingUp, bool isUnlocking,
                                       bool hasUnlockError);

    [[nodiscard]] Screen screen() const { return m_screen; }

Q_SIGNALS:
    void screenChanged();

private:
    void update();

    QPointer<ProcessingState> m_processing;
    Screen m_screen = Screen::Shell;
};

} // namespace qm
