#include "TempAppFolder.h"

#include <QDir>
#include <QFile>

namespace qm::test {

TempAppFolder::TempAppFolder()
{
    const QString root = m_dir.path();
    const QList<std::pair<QByteArray, QString>> variables{
        {"HOME", root + QStringLiteral("/home")},
        {"XDG_DATA_HOME", root + QStringLiteral("/data")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/config")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/cache")},
    };
    // The desktop's colour scheme comes along, as the desktop's own config:
    // Qt's KDE theme reads it from the config folder when the program starts.
    const QString scheme = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kdeglobals");
    for (const auto& [name, value] : variables) {
        m_previous.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                             : std::nullopt});
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
    QDir().mkpath(root + QStringLiteral("/home/Downloads"));
    if (qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP") && QFile::exists(scheme))
        QFile::copy(scheme, root + QStringLiteral("/config/kdeglobals"));
}

TempAppFolder::~TempAppFolder()
{
    for (const auto& [name, value] : m_previous) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace qm::test
