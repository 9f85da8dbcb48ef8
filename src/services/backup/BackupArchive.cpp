#include "services/backup/BackupArchive.h"

#include "services/backup/BackupError.h"

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qm::BackupArchive {

namespace {

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveErrorText(zip_t* archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

// Opens an archive; discards it unchanged when the handle dies unclosed.
struct Archive
{
    zip_t* handle = nullptr;
    ~Archive()
    {
        if (handle)
            zip_discard(handle);
    }
    // Writes the changes; the handle is gone afterwards either way.
    [[nodiscard]] bool close()
    {
        if (zip_close(handle) == 0) {
            handle = nullptr;
            return true;
        }
        return false;
    }
};

zip_t* openArchive(const QString& path, int flags, const std::function<BackupError(const QString&)>& failure)
{
    int code = 0;
    zip_t* handle = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!handle)
        throw failure(u"%1: %2"_s.arg(path, zipErrorText(code)));
    return handle;
}

void addDeflated(zip_t* archive, const QString& name, zip_source_t* source)
{
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw BackupError::compressionFailed(archiveErrorText(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0)
        throw BackupError::compressionFailed(archiveErrorText(archive));
}

BackupError extractionFailure(const QString& message)
{
    return BackupError::extractionFailed(message);
}

BackupError compressionFailure(const QString& message)
{
    return BackupError::compressionFailed(message);
}

void streamEntry(zip_t* archive, zip_uint64_t index, const QString& target)
{
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry)
        throw BackupError::extractionFailed(archiveErrorText(archive));
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(entry, &zip_fclose);
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BackupError::extractionFailed(u"Could not create %1"_s.arg(target));
    const auto buffer = std::make_unique<char[]>(1 << 20);
    for (;;) {
        // A damaged entry fails here, at the latest at its end (the CRC).
        const zip_int64_t n = zip_fread(entry, buffer.get(), 1 << 20);
        if (n < 0) {
            const QString reason = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
            ::close(fd);
            throw BackupError::extractionFailed(reason);
        }
        if (n == 0)
            break;
        if (::write(fd, buffer.get(), size_t(n)) != n) {
            ::close(fd);
            throw BackupError::extractionFailed(u"Could not write %1"_s.arg(target));
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw BackupError::extractionFailed(u"Could not write %1"_s.arg(target));
}

} // namespace

void create(const QString& archivePath, const QList<Entry>& entries)
{
    // libzip gives a file it creates 0666 less the umask but keeps the mode
    // of one it truncates: an empty private file makes the archive private
    // from its first byte.
    const int fd = ::open(QFile::encodeName(archivePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BackupError::compressionFailed(u"Could not create %1"_s.arg(archivePath));
    ::close(fd);
    Archive archive{openArchive(archivePath, ZIP_CREATE | ZIP_TRUNCATE, compressionFailure)};
    for (const Entry& entry : entries) {
        zip_source_t* source = zip_source_file(archive.handle, QFile::encodeName(entry.sourcePath).constData(), 0, -1);
        if (!source)
            throw BackupError::compressionFailed(archiveErrorText(archive.handle));
        addDeflated(archive.handle, entry.name, source);
    }
    if (!archive.close())
        throw BackupError::compressionFailed(archiveErrorText(archive.handle));
}

void addEntry(const QString& archivePath, const QString& name, const QByteArray& bytes)
{
    const auto failure = [](const QString& message) {
        return BackupError::compressionFailed(u"Failed to add metadata to ZIP: "_s + message);
    };
    Archive archive{openArchive(archivePath, 0, failure)};
    // The buffer must outlive the close, which is when libzip reads it.
    zip_source_t* source = zip_source_buffer(archive.handle, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!source)
        throw failure(archiveErrorText(archive.handle));
    try {
        addDeflated(archive.handle, name, source);
    } catch (const BackupError& error) {
        throw failure(error.message());
    }
    if (!archive.close())
        throw failure(archiveErrorText(archive.handle));
}

QStringList entryNames(const QString& archivePath)
{
    Archive archive{openArchive(archivePath, ZIP_RDONLY | ZIP_CHECKCONS, extractionFailure)};
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names.append(QString::fromUtf8(zip_get_name(archive.handle, zip_uint64_t(i), ZIP_FL_ENC_GUESS)));
    return names;
}

QByteArray readEntry(const QString& archivePath, const QString& name, qint64 maxBytes)
{
    Archive archive{openArchive(archivePath, ZIP_RDONLY, extractionFailure)};
    zip_stat_t info;
    if (zip_stat(archive.handle, name.toUtf8().constData(), 0, &info) != 0)
        throw BackupError::extractionFailed(u"Required file missing: "_s + name);
    if (!(info.valid & ZIP_STAT_SIZE) || info.size > zip_uint64_t(maxBytes))
        throw BackupError::extractionFailed(u"%1 is too large"_s.arg(name));
    zip_file_t* entry = zip_fopen_index(archive.handle, info.index, 0);
    if (!entry)
        throw BackupError::extractionFailed(archiveErrorText(archive.handle));
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(entry, &zip_fclose);
    QByteArray bytes(qsizetype(info.size), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, bytes.data() + done, zip_uint64_t(bytes.size() - done));
        if (n < 0)
            throw BackupError::extractionFailed(QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry))));
        if (n == 0)
            break;
        done += qsizetype(n);
    }
    bytes.truncate(done);
    return bytes;
}

void extract(const QString& archivePath, const QString& folder, const QStringList& names)
{
    Archive archive{openArchive(archivePath, ZIP_RDONLY | ZIP_CHECKCONS, extractionFailure)};
    const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.handle, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        // Only known names, each to its own fixed path: nothing in an
        // archive chooses where a file is written.
        if (!names.contains(name))
            continue;
        streamEntry(archive.handle, zip_uint64_t(i), folder + u'/' + name);
    }
}

} // namespace qm::BackupArchive
