#pragma once

#include "models/ConversationSummary.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailPositions.h"
#include "models/EmailsByKey.h"
#include "services/store/ConvertedRows.h"
#include "services/store/MailCacheFiles.h"
#include "state/mail/LoadedMail.h"
#include "state/mail/MailCacheWriter.h"
#include "state/mail/MailReloadMerge.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

class DatabaseService;
class EncryptionService;
class SettingsStore;

// Work that a listener does over a reloaded list on the worker that merges
// it, so that its result is ready when the list is published. The companion
// runs on the main thread as the merge starts and takes what it needs then;
// the work it returns runs on the worker over the merged list and returns
// what to do on the main thread just before the list is published (dropped
// unrun when the reload publishes another list).
using ReloadFinish = std::function<void()>;
using ReloadWork = std::function<ReloadFinish(const EmailList&)>;
using ReloadCompanion = std::function<ReloadWork()>;

// Thread summaries by (message id, account) for a whole message list.
using ConversationSummarizer = std::function<QHash<EmailKey, ConversationSummary>(const EmailList&)>;

struct MailStateOptions
{
    // Without one the conversation cache stays empty.
    ConversationSummarizer summarizer;
    // How long cache saves requested close together are gathered into one.
    std::chrono::milliseconds cacheSaveDelay = MailCacheWriter::defaultDelay;
};

// The mail the program holds in memory: every message loaded from the store,
// the categorised-mail cache with the processed ids, the messages hidden until
// the next manual sync, and the conversation summaries.
//
// The two caches are kept at rest in files of their own beside the settings
// document (MailCacheFiles), the messages sealed under the master key. Every
// change of the categorised-mail cache made here asks for a save, so no caller
// can forget one (the stored ids are those of the cached messages); saves are
// gathered and written off the main thread. Older settings documents that
// held the caches as clear text under "categorizedEmails" and
// "processedEmailIds" are read once, written in the new form and the old keys
// removed.
//
// List changes: a reload (or any assignment of `emails`) is one
// `emailsReset()`; single changes are one `emailInserted`, `emailUpdated` or
// `emailRemoved` keyed by (message id, account id), and a removal of many one
// `emailsRemoved` with their keys. `emailsChanged()` follows every change.
//
// Lives on the main thread.
class MailState : public LoadedMail
{
    Q_OBJECT
    Q_PROPERTY(qm::EmailList emails READ emails WRITE setEmails NOTIFY emailsChanged)
    Q_PROPERTY(qm::EmailsByKey categorizedEmails READ categorizedEmails WRITE setCategorizedEmails NOTIFY
                   categorizedEmailsChanged)
    Q_PROPERTY(QSet<QString> processedEmailIds READ processedEmailIds WRITE setProcessedEmailIds NOTIFY
                   processedEmailIdsChanged)
    Q_PROPERTY(QSet<qm::EmailKey> temporarilyExcludedEmailIds READ temporarilyExcludedEmailIds WRITE
                   setTemporarilyExcludedEmailIds NOTIFY temporarilyExcludedEmailIdsChanged)
    Q_PROPERTY(QHash<qm::EmailKey, qm::ConversationSummary> conversationSummaryCache READ conversationSummaryCache WRITE
                   setConversationSummaryCache NOTIFY conversationSummaryCacheChanged)
    Q_PROPERTY(bool isLoadingFromDatabase READ isLoadingFromDatabase WRITE setIsLoadingFromDatabase NOTIFY
                   isLoadingFromDatabaseChanged)
    Q_PROPERTY(QString loadingMessage READ loadingMessage WRITE setLoadingMessage NOTIFY loadingMessageChanged)

public:
    static constexpr QStringView legacyCacheKey = u"categorizedEmails";
    static constexpr QStringView legacyProcessedIdsKey = u"processedEmailIds";
    static constexpr std::chrono::milliseconds loadingMessageInterval{2000};
    // How many of the newest stored messages the first load shows before it
    // has read the rest.
    static constexpr int firstScreenful = 200;

    // `cacheFolder` is where the cache files live: the settings document's
    // folder. `settings` is read only for the older documents' keys.
    MailState(DatabaseService& database, EncryptionService& encryption, SettingsStore& settings, QString cacheFolder,
              MailStateOptions options = {}, QObject* parent = nullptr);
    ~MailState() override;

    [[nodiscard]] const EmailList& emails() const override { return m_emails; }
    // Keyed by (message id, account), as every message is; a cached message
    // equal to a loaded one is the loaded one, held once.
    [[nodiscard]] const EmailsByKey& categorizedEmails() const { return m_categorizedEmails; }
    [[nodiscard]] const QSet<QString>& processedEmailIds() const { return m_processedEmailIds; }
    // The messages hidden until the next manual sync, by (message id, account).
    [[nodiscard]] const QSet<EmailKey>& temporarilyExcludedEmailIds() const { return m_temporarilyExcludedEmailIds; }
    [[nodiscard]] const QHash<EmailKey, ConversationSummary>& conversationSummaryCache() const
    {
        return m_conversationSummaryCache;
    }
    [[nodiscard]] bool isLoadingFromDatabase() const { return m_isLoadingFromDatabase; }
    [[nodiscard]] const QString& loadingMessage() const { return m_loadingMessage; }

    void setEmails(EmailList emails);
    // Replaces the categorised-mail cache and asks for a save.
    void setCategorizedEmails(EmailsByKey emails);
    // Puts one message into the categorised-mail cache in place, without
    // copying the cache, and asks for a save.
    void cacheCategorizedEmail(const Email& email);
    void setProcessedEmailIds(QSet<QString> ids);
    void setTemporarilyExcludedEmailIds(QSet<EmailKey> keys);
    // Shows again what the last manual run hid; logs even when nothing was.
    void clearTemporaryExclusions();
    void setConversationSummaryCache(QHash<EmailKey, ConversationSummary> cache);
    void setIsLoadingFromDatabase(bool loading);
    void setLoadingMessage(QString message);

    // The connected accounts, in display order: whose mail a reload keeps.
    void setActiveAccounts(QList<EmailAccount> accounts);
    [[nodiscard]] const QList<EmailAccount>& activeAccounts() const { return m_accounts; }

    // ---- Single changes of `emails` -------------------------------------------

    // The position of the message (id, account) in `emails`, or -1; from an
    // index kept with the list, so a look-up costs no pass over the mail.
    [[nodiscard]] qsizetype indexOf(const QString& id, const QUuid& accountId) const;
    [[nodiscard]] qsizetype indexOf(const EmailKey& key) const { return m_positions.indexOf(key); }
    // The loaded message with this key, or null; valid until `emails` changes.
    [[nodiscard]] const Email* find(const EmailKey& key) const;
    // Inserts after every message received at the same time or later.
    void insertEmail(const Email& email);
    // Replaces the message with the same id and account; false when none.
    bool updateEmail(const Email& email) override;
    bool removeEmail(const QString& id, const QUuid& accountId);
    // Removes every loaded message with one of these keys, in one change of
    // the list announced by `emailsRemoved` (a reset when a key was loaded
    // twice), its index kept in step rather than built anew; nothing when
    // none is loaded. Returns how many went.
    qsizetype removeEmails(const QSet<EmailKey>& keys);
    // Sets the read state of the loaded messages of these (id, account) pairs
    // in one pass over the list, however many there are; returns how many
    // changed.
    qsizetype setReadState(const QList<EmailKey>& keys, bool isRead);

    // ---- Reloads and caches ---------------------------------------------------

    // Rebuilds `emails` from every stored message, merged with the cache
    // (MailReloadMerge), then records every loaded message in the caches
    // (saved when that changed them) and rebuilds the conversation summaries. The merge runs on a worker; the
    // list and both caches are published together on the main thread, and a
    // change of the caches or exclusions made meanwhile is never lost (the
    // merge is then redone on the main thread). Unless `silent`,
    // `isLoadingFromDatabase` is set meanwhile and `loadingMessage` changes
    // every two seconds. Without connected accounts, or when the store cannot
    // be read, only logs: the mail and the caches stay as they were.
    // Unless `silent`, a load into an empty list from a store of more than
    // a screenful first publishes the newest screenful (and ends the loading
    // indicator then), so mail is on screen long before tens of thousands of
    // messages are read; the full list replaces it.
    [[nodiscard]] QCoro::Task<void> loadEmailsFromDatabase(bool silent);
    // How many reloads have published the stored mail: a caller compares it
    // around a reload to learn whether the store was read.
    [[nodiscard]] quint64 storeLoads() const { return m_storeLoads; }
    // Replaces `categorizedEmails` by the stored cache, when there is a
    // readable one (read and unsealed off the main thread); saves nothing.
    // A load from the store started meanwhile reads the store alongside and
    // merges once the cache is in; its first screenful takes what it needs of
    // the cache file before every entry is unsealed.
    [[nodiscard]] QCoro::Task<void> loadCategorizedEmails();
    // Replaces `processedEmailIds` by the stored ids, when there are any.
    [[nodiscard]] QCoro::Task<void> loadProcessedEmailIds();
    // How many messages the stored cache holds, and how many of those are in
    // the inbox (an unknown inbox state counts as in it); none of them is
    // unsealed, and a cache that cannot be read counts nothing. Read off the
    // main thread. Describes a store that cannot be loaded.
    [[nodiscard]] QCoro::Task<MailCacheFiles::Counts> countStoredCache() const;

    // Asks for the caches to be written: the newest 10,000 cached messages and
    // their ids. Returns at once; the write happens later, off the main thread.
    // Every change made here asks for it already.
    void saveCaches();
    // Completes every save asked for; blocks. For shutdown and tests.
    void flushCaches();
    // Forgets these messages in both caches, then saves them; an id stays
    // processed while a message of another account that is loaded or cached
    // holds it.
    void removeEmailsFromCaches(const QSet<EmailKey>& keys);
    // Empties both caches, in memory and at rest (the files and an older
    // settings document's keys alike), after any write under way; blocks.
    // False, after logging, when what is at rest could not be emptied.
    bool clearCaches();
    // Recomputes the conversation summaries from `emails`.
    void rebuildConversationCache();
    // Has `companion` work over every list a reload merges on its worker,
    // while `context` lives.
    void addReloadCompanion(const QObject* context, ReloadCompanion companion);

Q_SIGNALS:
    void emailsChanged();
    void emailsReset();
    void emailInserted(const QString& id, const QUuid& accountId);
    void emailUpdated(const QString& id, const QUuid& accountId);
    void emailRemoved(const QString& id, const QUuid& accountId);
    // The messages with these keys left the list together, each listed once.
    void emailsRemoved(const QList<qm::EmailKey>& keys);
    void categorizedEmailsChanged();
    void processedEmailIdsChanged();
    void temporarilyExcludedEmailIdsChanged();
    void conversationSummaryCacheChanged();
    void isLoadingFromDatabaseChanged();
    void loadingMessageChanged();
    // A cache save finished (or failed).
    void cachesSaved(bool succeeded);

private:
    struct PreparedReload;
    struct ReadCache;

    // Publishes the merged newest rows when they show anything; true then.
    [[nodiscard]] QCoro::Task<bool> showNewestFirst(MailReloadMerge merge);
    // `listShown`: the list is on screen meanwhile (showNewestFirst).
    [[nodiscard]] QCoro::Task<void> reload(MailReloadMerge merge, bool listShown);
    // The merge and the caches after it, from the given copies; safe on any thread.
    [[nodiscard]] static PreparedReload prepareReload(const MailReloadMerge& merge, EmailList fetched,
                                                      const EmailsByKey& categorizedEmails,
                                                      QSet<QString> processedEmailIds, const QSet<EmailKey>& excluded,
                                                      const EmailList& previous,
                                                      const EmailPositions& previousPositions);
    // The merged list and its positions. Messages equal to one of `previous`
    // share its place, so that a reload holds no second copy of what did not
    // change and the views see at once what did.
    [[nodiscard]] static PreparedReload prepareList(const MailReloadMerge& merge, EmailList fetched,
                                                    const EmailsByKey& categorizedEmails,
                                                    const QSet<EmailKey>& excluded, const EmailList& previous,
                                                    const EmailPositions& previousPositions);
    // The caches once the merged list is recorded in them.
    static void recordCaches(PreparedReload& prepared, const EmailsByKey& categorizedEmails,
                             QSet<QString> processedEmailIds);
    // The caches, the summaries and the companions' work over the merged
    // list, side by side on workers; blocks until all are done.
    static void prepareAlongside(PreparedReload& prepared, const EmailsByKey& categorizedEmails,
                                 QSet<QString> processedEmailIds, const ConversationSummarizer& summarizer,
                                 const std::vector<ReloadWork>& works);
    void publish(PreparedReload prepared);
    void replaceEmails(EmailList emails, EmailPositions positions);
    // The work of the companions whose context lives.
    [[nodiscard]] std::vector<ReloadWork> companionWorks() const;
    // Whether a loaded or cached message of this id is not one of `keys`.
    [[nodiscard]] bool holdsOtherThan(const QString& id, const QSet<EmailKey>& keys) const;
    // The one assignment of the cache; asks for no save.
    void replaceCategorizedEmails(EmailsByKey emails);
    void showLoadingIndicator();
    void hideLoadingIndicator();
    // The stored cache file read, split and unsealed; none when there is no
    // readable one.
    [[nodiscard]] QCoro::Task<std::optional<ReadCache>> readStoredCache();
    // Resumes once `step` has finished.
    [[nodiscard]] static QCoro::Task<void> finished(QFuture<void> step);
    [[nodiscard]] QCoro::Task<void> rewriteLegacyKey(QString key);

    DatabaseService& m_database;
    SettingsStore& m_settings;
    MailCacheFiles m_files;
    ConversationSummarizer m_summarizer;

    QList<EmailAccount> m_accounts;
    EmailList m_emails;
    EmailPositions m_positions;
    // What the last full read of the store made of each row, for the next.
    ConvertedRows m_convertedRows;
    EmailsByKey m_categorizedEmails;
    QSet<QString> m_processedEmailIds;
    QSet<EmailKey> m_temporarilyExcludedEmailIds;
    QHash<EmailKey, ConversationSummary> m_conversationSummaryCache;
    bool m_isLoadingFromDatabase = false;
    QString m_loadingMessage;
    // Counts the changes of the caches and the exclusions, which a reload
    // merging on a worker must not miss.
    quint64 m_mergeInputsRevision = 0;
    // Counts the single changes of `emails`.
    quint64 m_listRevision = 0;
    quint64 m_storeLoads = 0;
    // Finish when the cache read under way is in or given up; when its file
    // is split into `m_sealedCache` or given up; when the first screenful of
    // a load is shown or given up.
    QFuture<void> m_cacheRead;
    QFuture<void> m_cacheSplit;
    QFuture<void> m_showingNewest;
    std::optional<MailCacheFiles::SealedEntries> m_sealedCache;

    QList<std::pair<QPointer<const QObject>, ReloadCompanion>> m_companions;

    QTimer m_loadingRotation;
    MailCacheWriter m_writer;
};

} // namespace qm
