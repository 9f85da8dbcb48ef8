#include "services/store/StoreFile.h"

#include <QFile>

namespace qm::StoreFile {

QStringList companionPaths(const QString& storePath)
{
    return {storePath + QStringLiteral("-wal"), storePath + QStringLiteral("-shm")};
}

bool hasSqliteHeader(const QString& path)
{
    static const QByteArray header("SQLite format 3\0", 16);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(header.size()) == header;
}

} // namespace qm::StoreFile
