#include "services/store/StoreFile.h"

#include "core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm::StoreFile {

namespace {

// The store file first, then its companions.
QStringList fileSet(const QString& storePath)
{
    return QStringList{storePath} + companionPaths(storePath);
}

bool anyExists(const QStringList& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) { return QFileInfo::exists(path); });
}

Error fileError(const QString& action, const QString& from, const QString& to, const QFile& file)
{
    return Error(u"StoreFile"_s, int(file.error()),
                 u"Could not %1 %2 to %3: %4"_s.arg(action, from, to, file.errorString()));
}

enum class Transfer { move, copy };

std::optional<QString> setAside(const QString& storePath, const QDateTime& at, Transfer transfer)
{
    const QStringList sources = fileSet(storePath);
    if (!anyExists(sources))
        return std::nullopt;
    const QString target = asidePath(storePath, at);
    const QStringList targets = fileSet(target);

    QList<qsizetype> done;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (!QFileInfo::exists(sources.at(i)))
            continue;
        QFile file(sources.at(i));
        const bool ok = transfer == Transfer::move ? file.rename(targets.at(i)) : file.copy(targets.at(i));
        if (ok) {
            done.append(i);
            continue;
        }
        const Error failure =
            fileError(transfer == Transfer::move ? u"move"_s : u"copy"_s, sources.at(i), targets.at(i), file);
        // Leave the files as they were found: the store in its place, no
        // partial set beside it.
        for (const qsizetype j : done) {
            if (transfer == Transfer::move)
                QFile::rename(targets.at(j), sources.at(j));
            else
                QFile::remove(targets.at(j));
        }
        throw failure;
    }
    return target;
}

} // namespace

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

QString asidePath(const QString& storePath, const QDateTime& at)
{
    const QFileInfo store(storePath);
    const QString stem = store.absolutePath() + u'/' + store.completeBaseName() + u"-damaged-"_s
                         + at.toLocalTime().toString(u"yyyy-MM-dd'T'HH-mm-ss"_s);
    const QString suffix = store.suffix().isEmpty() ? QString() : u'.' + store.suffix();
    QString candidate = stem + suffix;
    for (int n = 2; anyExists(fileSet(candidate)); ++n)
        candidate = stem + u'-' + QString::number(n) + suffix;
    return candidate;
}

std::optional<QString> moveAside(const QString& storePath, const QDateTime& at)
{
    return setAside(storePath, at, Transfer::move);
}

std::optional<QString> copyAside(const QString& storePath, const QDateTime& at)
{
    return setAside(storePath, at, Transfer::copy);
}

} // namespace qm::StoreFile
