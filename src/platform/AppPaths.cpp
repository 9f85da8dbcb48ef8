#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace qm::AppPaths {

namespace {

const QString applicationFolderName = QStringLiteral("Quillmarsh");

QString ensured(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location) + QLatin1Char('/') + applicationFolderName;
    QDir().mkpath(path);
    return path;
}

} // namespace

QString dataFolder()
{
    return ensured(QStandardPaths::GenericDataLocation);
}

QString configFolder()
{
    return ensured(QStandardPaths::GenericConfigLocation);
}

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace qm::AppPaths
