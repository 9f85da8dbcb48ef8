#pragma once

#include "models/Email.h"
#include "models/EmailsByKey.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qm {

class EncryptionService;
class SettingsStore;

// The categorised-mail cache and the processed message ids at rest: two files
// of their own beside the settings document, so that a small preference
// change never rewrites megabytes of mail. Each file is replaced atomically.
//
// Every cached message is sealed whole under the master key, in the store's
// ciphertext form (EncryptionService); only its id and whether it is in the
// inbox stay readable, so that a damaged store can be counted without the key
// and rebuilt from the cache with it. One damaged entry costs only itself.
//
// Keeps nothing but where the files are: safe on any thread for as long as
// the encryption service lives.
class MailCacheFiles
{
public:
    static constexpr QStringView cacheFileName = u"categorizedEmails.json";
    static constexpr QStringView processedIdsFileName = u"processedEmailIds.json";
    // The most messages kept at rest; the newest by received date win.
    static constexpr qsizetype capacity = 10000;

    struct Contents
    {
        // By (message id, account): two accounts may hold one id.
        EmailsByKey emails;
        // Entries that could not be unsealed or read as a message.
        qsizetype skipped = 0;
    };

    struct Counts
    {
        qint64 emails = 0;
        // Entries whose inbox state is unknown or "in the inbox".
        qint64 inInbox = 0;
    };

    MailCacheFiles(QString folder, const EncryptionService& encryption);

    // The folder of a settings document on disk; none for settings in memory.
    [[nodiscard]] static std::optional<QString> folderBeside(const SettingsStore& settings);

    [[nodiscard]] const QString& folder() const { return m_folder; }
    [[nodiscard]] QString cachePath() const;
    [[nodiscard]] QString processedIdsPath() const;

    // The entries of a cache file, none unsealed yet, in the file's order:
    // newest first as `write` leaves them.
    using SealedEntries = QList<QJsonValue>;

    // None when there is no cache file. Throws JsonDecodeError when the file
    // is not a cache at all.
    [[nodiscard]] std::optional<Contents> readCache() const;
    // readCache in two steps: the file read and split into its entries, then
    // every entry unsealed (in parallel on the worker pool).
    [[nodiscard]] std::optional<SealedEntries> readSealed() const;
    [[nodiscard]] Contents unsealAll(const SealedEntries& entries) const;
    // What a list of the newest messages, all received at `oldest` or later,
    // needs of the cache: every entry received after `oldest`, and those of
    // `ids`. Cheap in a file that runs newest first: past the first entry
    // received at `oldest` or earlier only the readable ids are looked at.
    // An entry that cannot be unsealed is left out.
    [[nodiscard]] EmailsByKey unsealNewest(const SealedEntries& entries, const QDateTime& oldest,
                                           const QSet<QString>& ids) const;
    // Counts the entries without unsealing any. None when there is no cache
    // file or it is not a cache.
    [[nodiscard]] std::optional<Counts> countCache() const;
    // None when there is no file. Throws JsonDecodeError when it is not a
    // list of ids.
    [[nodiscard]] std::optional<QSet<QString>> readProcessedIds() const;

    // Keeps the newest `capacity` messages of `cache`, writes their ids, then
    // the sealed messages. Returns false, after logging why, when either file
    // could not be written or a message could not be sealed; a file not
    // written keeps its previous contents.
    [[nodiscard]] bool write(const EmailsByKey& cache) const;
    // Writes `kept`, newest first, as it stands: what write does once it has
    // capped the cache.
    [[nodiscard]] bool writeKept(const QList<EmailsByKey::Shared>& kept) const;

    // The `count` newest messages, newest first; equal dates keep the order
    // in which the hash yields them. Shared with the cache, not copied.
    [[nodiscard]] static QList<EmailsByKey::Shared> newest(const EmailsByKey& cache, qsizetype count);

private:
    [[nodiscard]] QByteArray encodeCache(const QList<EmailsByKey::Shared>& emails) const;
    // One entry of the cache document, compact JSON.
    [[nodiscard]] QByteArray seal(const Email& email) const;
    [[nodiscard]] std::optional<Email> unseal(const QJsonValue& entry) const;

    QString m_folder;
    const EncryptionService* m_encryption;
};

} // namespace qm
