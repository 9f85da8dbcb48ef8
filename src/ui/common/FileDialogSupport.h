#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

// Whether the screens' file dialogs can open. Without a desktop that offers
// its own, Qt Quick draws them with QML modules of its own; where one of
// those is missing, opening a dialog would end the program, so the screens
// say so instead.
class FileDialogSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    static constexpr QStringView unavailableMessage =
        u"The file dialog cannot open: a part of Qt it needs is not installed (the Debian package "
        u"qml6-module-qt-labs-folderlistmodel). Install it, then try again.";

    explicit FileDialogSupport(bool available, QObject* parent = nullptr);
    // Probes the engine that asks.
    static FileDialogSupport* create(QQmlEngine* engine, QJSEngine*);

    // Whether `engine` imports every one of `modules`; logs what fails.
    [[nodiscard]] static bool canImport(QQmlEngine& engine, const QStringList& modules);

    [[nodiscard]] bool available() const { return m_available; }
    [[nodiscard]] QString unavailableText() const { return unavailableMessage.toString(); }

private:
    bool m_available;
};

} // namespace qm
