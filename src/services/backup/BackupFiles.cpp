/*
 * Creates, replaces, reads, deletes and hashes files for backup and restore. POSIX calls are used
 * where the mode, exclusive creation or flushing to disk matters, Qt for reading and removal. New
 * files pass through createWith and writeAll; a replacement does the same under a temporary name
 * and then renames. Failed system calls are reported through fail, which depends on errno still
 * being the one they set.
 */
#include "services/backup/BackupFiles.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qm::BackupFiles {

namespace {

// The default argument reads errno at the point of the call. A caller that cleans up first must
// save the value and pass it in, as the clean-up may overwrite it.
[[noreturn]] void fail(const QString& what, const QString& path, int error = errno)
{
    throw Error(u"FileSystem"_s, error, u"%1 %2: %3"_s.arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

void writeAll(int fd, const QByteArray& bytes, const QString& path, bool durable)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped: if
        // 60 of 100 bytes are taken, the next call offers the 40 from offset 60. Empty input skips
        // the loop and leaves an empty file.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal arrived before anything was written; the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved because close may change errno.
            const int error = errno;
            ::close(fd);
            fail(u"Could not write"_s, path, error);
        }
        written += n;
    }
    // The result of close counts too, since some file systems report a failed write only there.
    if ((durable && ::fsync(fd) != 0) || ::close(fd) != 0)
        fail(u"Could not write"_s, path);
}

void createWith(const QString& path, const QByteArray& bytes, bool durable)
{
    // O_EXCL makes an existing path an error instead of overwriting it. Giving the mode at
    // creation leaves no moment with wider rights, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(u"Could not create"_s, path);
    writeAll(fd, bytes, path, durable);
}

// Owns one OpenSSL digest context. Copying is off because two owners would free the same context.
// Call finish() once, as the last step: a finalized context takes no more data.
struct DigestContext
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void update(const char* data, qint64 size) { EVP_DigestUpdate(context, data, size_t(size)); }
    QString finish()
    {
        // The buffer has room for the largest digest OpenSSL offers; `length` reports the 32 bytes
        // SHA-256 uses, which become 64 hexadecimal digits.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }
};

} // namespace

void makePrivateFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).path();
    // Parents come first, as mkdir makes only one level. The recursion ends at a folder that
    // exists or at the root, whose parent is itself. With only /a present, /a/b/c makes /a/b and
    // then /a/b/c.
    if (parent != absolute)
        makePrivateFolder(parent);
    // EEXIST is accepted because the folder may have appeared since the check above.
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST)
        fail(u"Could not create the folder"_s, absolute);
    // The umask can only take rights away, but be explicit about the result.
    ::chmod(QFile::encodeName(absolute).constData(), 0700);
}

void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    createWith(path, bytes, false);
}

void replacePrivateFile(const QString& path, const QByteArray& bytes)
{
    // The temporary file sits beside its target because rename is atomic only within one file
    // system. The UUID keeps two writers from picking the same name.
    const QString temporary = path + u".tmp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // On disk before it takes the old file's place, so that a crash leaves
    // the old file or the new one, never an empty one.
    createWith(temporary, bytes, true);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved before the removal below, which may change errno.
        const int error = errno;
        QFile::remove(temporary);
        fail(u"Could not replace"_s, path, error);
    }
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"FileSystem"_s, int(file.error()), u"Could not read %1: %2"_s.arg(path, file.errorString()));
    return file.readAll();
}

void makePrivate(const QString& path)
{
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        fail(u"Could not set the permissions of"_s, path);
}

void rename(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(u"Could not move %1 to"_s.arg(from), to);
}

bool removeTree(const QString& path)
{
    QDir folder(path);
    // A folder that does not exist counts as removed.
    return !folder.exists() || folder.removeRecursively();
}

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString sha256(const QByteArray& bytes)
{
    DigestContext digest;
    digest.update(bytes.constData(), bytes.size());
    return digest.finish();
}

QString sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(u"FileSystem"_s, int(file.error()), u"Could not read %1: %2"_s.arg(path, file.errorString()));
    DigestContext digest;
    // One block of 1 MiB is reused for the whole file, so memory use does not grow with the
    // archive.
    const auto buffer = std::make_unique<char[]>(1 << 20);
    for (;;) {
        const qint64 n = file.read(buffer.get(), 1 << 20);
        // A read error must not pass for the end of the file, or the hash of a part would be
        // returned as that of the whole.
        if (n < 0)
            throw Error(u"FileSystem"_s, int(file.error()), u"Could not read %1: %2"_s.arg(path, file.errorString()));
        if (n == 0)
            break;
        digest.update(buffer.get(), n);
    }
    return digest.finish();
}

std::optional<qint64> availableSpace(const QString& path)
{
    QString probe = QFileInfo(path).absoluteFilePath();
    // statvfs needs an existing path, while the target may not be created yet. With only /data
    // present, /data/Backups/daily climbs to /data. The second condition stops at the root.
    while (!QFileInfo::exists(probe) && QFileInfo(probe).path() != probe)
        probe = QFileInfo(probe).path();
    // The struct keyword is required because a function has the same name; the empty braces zero
    // the fields.
    struct statvfs volume
    {
    };
    if (::statvfs(QFile::encodeName(probe).constData(), &volume) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, beyond 32 bits.
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

} // namespace qm::BackupFiles
