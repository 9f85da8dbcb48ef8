#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class Preferences;

// The View menu's text-size commands: bigger, smaller and actual size, each
// enabled only where it would change something, and the current size in per
// cent. The preferences clamp, store and log.
class TextScaleCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool canMakeBigger READ canMakeBigger NOTIFY changed)
    Q_PROPERTY(bool canMakeSmaller READ canMakeSmaller NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)

public:
    // Over the screens' application state.
    explicit TextScaleCommands(QObject* parent = nullptr);
    // `preferences` must outlive the commands.
    explicit TextScaleCommands(Preferences& preferences, QObject* parent = nullptr);

    [[nodiscard]] bool canMakeBigger() const;
    [[nodiscard]] bool canMakeSmaller() const;
    [[nodiscard]] bool canReset() const;
    // "Text Size: 105%".
    [[nodiscard]] QString sizeText() const;

    Q_INVOKABLE void makeBigger();
    Q_INVOKABLE void makeSmaller();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    QPointer<Preferences> m_preferences;
};

} // namespace qm
