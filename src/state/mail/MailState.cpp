#include "state/mail/MailState.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Error.h"
#include "core/PendingWait.h"
#include "core/ReleaseInBackground.h"
#include "core/WorkerPool.h"
#include "models/EnumTraits.h"
#include "platform/SettingsStore.h"
#include "services/store/DatabaseService.h"
#include "services/store/LegacyMailCache.h"
#include "state/mail/LoadingMessages.h"

#include <QFile>
#include <QFutureInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Cache = EmailsByKey;

// What an older settings document holds under `key`; none when absent or
// zero-length, which count the same.
std::optional<QByteArray> legacyDocument(const SettingsStore& settings, QStringView key)
{
    std::optional<QByteArray> data = settings.data(key.toString());
    if (const std::optional<QJsonValue> value = settings.json(key.toString()); !data && value) {
        const QJsonDocument document = value->isArray() ? QJsonDocument(value->toArray())
                                                        : QJsonDocument(value->toObject());
        data = document.toJson(QJsonDocument::Compact);
    }
    if (!data || data->isEmpty())
        return std::nullopt;
    return data;
}

std::optional<Cache> decodeLegacyCache(const QByteArray& document)
{
    try {
        Cache cache;
        for (Email& email : LegacyMailCache::decode(document).emails) {
            const EmailKey key = email.key();
            cache.insert(key, std::move(email));
        }
        return cache;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QSet<QString>> decodeLegacyIds(const QByteArray& document)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    if (!parsed.isArray())
        return std::nullopt;
    QSet<QString> ids;
    for (const QJsonValue& id : parsed.array()) {
        if (!id.isString())
            return std::nullopt;
        ids.insert(id.toString());
    }
    return ids;
}

std::optional<MailCacheFiles::SealedEntries> readSealed(const MailCacheFiles& files)
{
    try {
        return files.readSealed();
    } catch (const std::exception& failure) {
        AppLogger::general().error(u"Failed to read the categorized email cache: %1"_s, errorDescription(failure));
        return std::nullopt;
    }
}

// A future for a step under way, and the means to finish it; it finishes as
// well when the step ends early, the last copy of `done` going.
std::pair<QFuture<void>, std::shared_ptr<QFutureInterface<void>>> startStep()
{
    auto step = std::shared_ptr<QFutureInterface<void>>(new QFutureInterface<void>(),
                                                        [](QFutureInterface<void>* ended) {
        ended->reportFinished();
        delete ended;
    });
    step->reportStarted();
    return {step->future(), step};
}

std::optional<QSet<QString>> readProcessedIds(const MailCacheFiles& files)
{
    try {
        return files.readProcessedIds();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString labelList(const QList<SecondaryLabel>& labels)
{
    QStringList names;
    for (const SecondaryLabel label : labels)
        names.append(u'"' + enumDisplayName(label) + u'"');
    return u'[' + names.join(u", "_s) + u']';
}

// The merged list, each message that equals the one `previous` holds under
// its key taking that one's place; `previous` itself when it holds the very
// same messages in the same order.
EmailList shareUnchanged(EmailList merged, const EmailList& previous, const EmailPositions& previousPositions)
{
    bool samePlaces = merged.size() == previous.size();
    for (qsizetype i = 0; i < merged.size(); ++i) {
        // A message the store gave back as it was is the very one listed.
        if (i < previous.size() && merged.shared(i) == previous.shared(i))
            continue;
        samePlaces = false;
        const qsizetype at = previousPositions.indexOf(merged.at(i).key());
        if (at < 0 || at >= previous.size())
            continue;
        const EmailList::Shared& before = previous.shared(at);
        if (before != merged.shared(i) && *before == merged.at(i))
            merged.replace(i, before);
    }
    return samePlaces ? previous : merged;
}

// What the log tells of a full read of the store, tallied in one pass.
struct FetchedTally
{
    qsizetype total = 0;
    qsizetype categorized = 0;
    qsizetype labelled = 0;
    // The first message with secondary labels.
    EmailList::Shared sample;

    static FetchedTally of(const EmailList& emails)
    {
        FetchedTally tally;
        tally.total = emails.size();
        for (qsizetype at = 0; at < emails.size(); ++at) {
            const Email& email = emails.at(at);
            if (MailReloadMerge::hasCategory(email))
                ++tally.categorized;
            if (email.secondaryLabels.isEmpty())
                continue;
            ++tally.labelled;
            if (!tally.sample)
                tally.sample = emails.shared(at);
        }
        return tally;
    }
};

void logFetched(const FetchedTally& tally)
{
    AppLogger::general().info(u"\u2705 Fetched %1 total emails from database"_s, tally.total);
    AppLogger::general().info(u"\U0001F4CA Database contains %1 categorized emails"_s, tally.categorized);
    AppLogger::general().info(u"Emails with secondary labels: %1/%2"_s, tally.labelled, tally.total);
    if (tally.sample)
        AppLogger::general().info(u"Sample: '%1' has labels: %2"_s, tally.sample->subject.left(50),
                                  labelList(tally.sample->secondaryLabels));
}

} // namespace

struct MailState::PreparedReload
{
    // Its `emails` are moved into `emails` below.
    MailReloadMerge::Outcome outcome;
    EmailList emails;
    EmailPositions positions;
    // The conversation summaries of the merged list, when made with it.
    std::optional<QHash<EmailKey, ConversationSummary>> summaries;
    EmailsByKey categorizedEmails;
    QSet<QString> processedEmailIds;
    // Whether the reload changed the cache: only then is it saved.
    bool cacheChanged = false;
    // What the companions' work left to do on the main thread.
    std::vector<ReloadFinish> finishes;
};

MailState::MailState(DatabaseService& database, EncryptionService& encryption, SettingsStore& settings,
                     QString cacheFolder, MailStateOptions options, QObject* parent)
    : LoadedMail(parent)
    , m_database(database)
    , m_settings(settings)
    , m_files(std::move(cacheFolder), encryption)
    , m_summarizer(std::move(options.summarizer))
    , m_writer(
          m_files, [this] { return m_categorizedEmails; }, options.cacheSaveDelay)
{
    m_loadingRotation.setInterval(loadingMessageInterval);
    connect(&m_loadingRotation, &QTimer::timeout, this, [this] { setLoadingMessage(LoadingMessages::random()); });
    connect(&m_writer, &MailCacheWriter::written, this, &MailState::cachesSaved);
}

MailState::~MailState() = default;

// ---- Properties ------------------------------------------------------------

void MailState::setEmails(EmailList emails)
{
    EmailPositions positions(emails);
    replaceEmails(std::move(emails), std::move(positions));
}

void MailState::replaceEmails(EmailList emails, EmailPositions positions)
{
    releaseInBackground(std::exchange(m_emails, std::move(emails)));
    releaseInBackground(std::exchange(m_positions, std::move(positions)));
    Q_EMIT emailsReset();
    Q_EMIT emailsChanged();
}

void MailState::setCategorizedEmails(EmailsByKey emails)
{
    replaceCategorizedEmails(std::move(emails));
    saveCaches();
}

void MailState::cacheCategorizedEmail(const Email& email)
{
    // The loaded message itself when it is the same, so that it is held once.
    const EmailKey key = email.key();
    const qsizetype at = m_positions.indexOf(key);
    if (at >= 0 && m_emails.at(at) == email)
        m_categorizedEmails.insert(key, m_emails.shared(at));
    else
        m_categorizedEmails.insert(key, email);
    ++m_mergeInputsRevision;
    Q_EMIT categorizedEmailsChanged();
    saveCaches();
}

void MailState::replaceCategorizedEmails(EmailsByKey emails)
{
    releaseInBackground(std::exchange(m_categorizedEmails, std::move(emails)));
    ++m_mergeInputsRevision;
    Q_EMIT categorizedEmailsChanged();
}

void MailState::clearTemporaryExclusions()
{
    setTemporarilyExcludedEmailIds({});
    AppLogger::general().debug(u"Cleared temporary email exclusions"_s);
}

void MailState::setProcessedEmailIds(QSet<QString> ids)
{
    m_processedEmailIds = std::move(ids);
    ++m_mergeInputsRevision;
    Q_EMIT processedEmailIdsChanged();
}

void MailState::setTemporarilyExcludedEmailIds(QSet<EmailKey> keys)
{
    m_temporarilyExcludedEmailIds = std::move(keys);
    ++m_mergeInputsRevision;
    Q_EMIT temporarilyExcludedEmailIdsChanged();
}

void MailState::setConversationSummaryCache(QHash<EmailKey, ConversationSummary> cache)
{
    releaseInBackground(std::exchange(m_conversationSummaryCache, std::move(cache)));
    Q_EMIT conversationSummaryCacheChanged();
}

void MailState::setIsLoadingFromDatabase(bool loading)
{
    if (m_isLoadingFromDatabase == loading)
        return;
    m_isLoadingFromDatabase = loading;
    Q_EMIT isLoadingFromDatabaseChanged();
}

void MailState::setLoadingMessage(QString message)
{
    if (m_loadingMessage == message)
        return;
    m_loadingMessage = std::move(message);
    Q_EMIT loadingMessageChanged();
}

void MailState::setActiveAccounts(QList<EmailAccount> accounts)
{
    m_accounts = std::move(accounts);
}

// ---- Single changes ----------------------------------------------------------

qsizetype MailState::indexOf(const QString& id, const QUuid& accountId) const
{
    return m_positions.indexOf({id, accountId});
}

const Email* MailState::find(const EmailKey& key) const
{
    const qsizetype at = m_positions.indexOf(key);
    return at < 0 ? nullptr : &m_emails.at(at);
}

void MailState::insertEmail(const Email& email)
{
    const auto position =
        std::upper_bound(m_emails.cbegin(), m_emails.cend(), email.receivedDate,
                         [](const QDateTime& date, const Email& listed) { return date > listed.receivedDate; });
    const qsizetype at = position - m_emails.cbegin();
    m_emails.insert(at, std::make_shared<const Email>(email));
    m_positions.inserted(m_emails, at);
    ++m_listRevision;
    Q_EMIT emailInserted(email.id, email.providerAccountId);
    Q_EMIT emailsChanged();
}

bool MailState::updateEmail(const Email& email)
{
    const qsizetype index = indexOf(email.id, email.providerAccountId);
    if (index < 0)
        return false;
    m_emails.replace(index, std::make_shared<const Email>(email));
    ++m_listRevision;
    Q_EMIT emailUpdated(email.id, email.providerAccountId);
    Q_EMIT emailsChanged();
    return true;
}

qsizetype MailState::setReadState(const QList<EmailKey>& keys, bool isRead)
{
    const QSet<EmailKey> wanted(keys.cbegin(), keys.cend());
    qsizetype changed = 0;
    for (qsizetype at = 0; at < m_emails.size(); ++at) {
        const Email& listed = m_emails.at(at);
        if (listed.isRead == isRead || !wanted.contains(listed.key()))
            continue;
        auto email = std::make_shared<Email>(listed);
        email->isRead = isRead;
        m_emails.replace(at, email);
        ++changed;
        Q_EMIT emailUpdated(email->id, email->providerAccountId);
    }
    if (changed > 0) {
        ++m_listRevision;
        Q_EMIT emailsChanged();
    }
    return changed;
}

bool MailState::removeEmail(const QString& id, const QUuid& accountId)
{
    const qsizetype index = indexOf(id, accountId);
    if (index < 0)
        return false;
    m_emails.removeAt(index);
    m_positions.removed(m_emails, index, {id, accountId});
    ++m_listRevision;
    Q_EMIT emailRemoved(id, accountId);
    Q_EMIT emailsChanged();
    return true;
}

qsizetype MailState::removeEmails(const QSet<EmailKey>& keys)
{
    QList<qsizetype> at;
    QList<EmailKey> found;
    for (const EmailKey& key : keys) {
        const qsizetype index = m_positions.indexOf(key);
        if (index >= 0) {
            at.append(index);
            found.append(key);
        }
    }
    if (at.isEmpty())
        return 0;
    const qsizetype before = m_emails.size();
    if (m_positions.hasRepeats()) {
        // A key listed twice has copies the index does not point at.
        EmailList kept = m_emails;
        kept.removeIf([&keys](const Email& email) { return keys.contains(email.key()); });
        setEmails(std::move(kept));
        return before - m_emails.size();
    }
    std::sort(at.begin(), at.end());
    m_positions.removedAll(at, found);
    // In place rather than into a new list: a list no view shares moves only
    // what stood after the first message removed, and copies no place. The
    // removal visits each message once, in order.
    qsizetype position = 0;
    qsizetype next = 0;
    m_emails.removeIf([&at, &position, &next](const Email&) {
        const bool removed = next < at.size() && at.at(next) == position;
        next += removed ? 1 : 0;
        ++position;
        return removed;
    });
    Q_EMIT emailsRemoved(found);
    Q_EMIT emailsChanged();
    return before - m_emails.size();
}

// ---- Reloads -----------------------------------------------------------------

QCoro::Task<void> MailState::loadEmailsFromDatabase(bool silent)
{
    QPointer<MailState> self(this);
    if (!silent)
        showLoadingIndicator();
    const MailReloadMerge merge(m_accounts);
    if (merge.activeAccountCount() == 0) {
        AppLogger::general().error(u"No accounts to load emails from database"_s);
    } else {
        AppLogger::general().info(u"Loading ALL emails from database (will remap to %1 active accounts)"_s,
                                  merge.activeAccountCount());
        // A first load with the loading screen up shows the newest screenful
        // while the rest is read.
        bool shown = false;
        if (!silent && m_emails.isEmpty()) {
            const auto [showingNewest, shownNewest] = startStep();
            m_showingNewest = showingNewest;
            QCoro::Task<bool> showing = showNewestFirst(merge);
            shown = co_await std::move(showing);
            if (!self)
                co_return;
            if (shown)
                hideLoadingIndicator();
        }
        QCoro::Task<void> reloading = reload(merge, shown);
        co_await std::move(reloading);
        if (!self)
            co_return;
    }
    if (!silent)
        hideLoadingIndicator();
}

// Only the newest rows are read, found through the account index, and merged as the
// full list would be; what is older than the oldest of them may still change
// place once every row is in, so only what is newer is shown.
QCoro::Task<bool> MailState::showNewestFirst(MailReloadMerge merge)
{
    QPointer<MailState> self(this);
    std::optional<QList<Email>> newest;
    try {
        QCoro::Task<QList<Email>> fetching = m_database.fetchNewestEmails(firstScreenful);
        newest = co_await std::move(fetching);
    } catch (...) {
        // The full read that follows meets the same failure and reports it.
    }
    if (!self || !newest)
        co_return false;
    // A store this small is read whole in a moment: the list comes at once.
    if (newest->size() < firstScreenful)
        co_return false;
    // The cache is read meanwhile: a file split into its entries already
    // gives what these rows need of it, before the rest is unsealed.
    co_await finished(m_cacheSplit);
    if (!self)
        co_return false;
    std::optional<MailCacheFiles::SealedEntries> sealed;
    if (!m_cacheRead.isFinished())
        sealed = m_sealedCache;
    if (!sealed) {
        co_await finished(m_cacheRead);
        if (!self)
            co_return false;
    }
    auto prepare = [merge, emails = std::move(*newest), cache = m_categorizedEmails, sealed = std::move(sealed),
                    files = m_files, excluded = m_temporarilyExcludedEmailIds]() mutable {
        const QDateTime oldest = emails.constLast().receivedDate;
        if (sealed) {
            QSet<QString> ids;
            for (const Email& email : std::as_const(emails))
                ids.insert(email.id);
            cache = files.unsealNewest(*sealed, oldest, ids);
        }
        EmailList merged = merge.merge(EmailList(std::move(emails)), cache, excluded).emails;
        merged.removeIf([&oldest](const Email& email) { return !(email.receivedDate > oldest); });
        return merged;
    };
    QCoro::Task<EmailList> preparing = runInBackground(std::move(prepare));
    EmailList screenful = co_await std::move(preparing);
    if (!self || screenful.isEmpty() || !m_emails.isEmpty())
        co_return false;
    setEmails(std::move(screenful));
    co_return true;
}

// Merging tens of thousands of messages takes longer than a frame, so the
// merge runs on a worker over copies of the caches and the exclusions. When
// any of them changed meanwhile, that merge is thrown away: the store is read
// once more and merged on the main thread, in one piece with publishing.
QCoro::Task<void> MailState::reload(MailReloadMerge merge, bool listShown)
{
    QPointer<MailState> self(this);
    // A list on screen while the store is read can be changed meanwhile, one
    // message at a time; such a change must not be lost either.
    const auto unchanged = [this, listShown, listRevision = m_listRevision](quint64 revision) {
        return revision == m_mergeInputsRevision && (!listShown || listRevision == m_listRevision);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<SharedConversions> fetched;
        try {
            QCoro::Task<SharedConversions> fetching = m_database.fetchAllEmails(m_convertedRows);
            fetched = co_await std::move(fetching);
        } catch (...) {
            AppLogger::general().error(u"Failed to load emails from database: %1"_s,
                                       errorDescription(std::current_exception()));
        }
        if (!self || !fetched)
            co_return;
        releaseInBackground(std::exchange(m_convertedRows, std::move(fetched->converted)));
        // Tallied on a worker while the cache is read. The worker lets go of
        // the list before it answers, so that the merge finds it unshared.
        QCoro::Task<FetchedTally> tallying = runInBackground([emails = fetched->emails]() mutable {
            const EmailList held = std::move(emails);
            return FetchedTally::of(held);
        });
        co_await finished(m_cacheRead);
        if (!self)
            co_return;
        const FetchedTally tally = co_await std::move(tallying);
        if (!self)
            co_return;
        logFetched(tally);
        if (attempt > 0) {
            publish(prepareReload(merge, std::move(fetched->emails), m_categorizedEmails, m_processedEmailIds,
                                  m_temporarilyExcludedEmailIds, m_emails, m_positions));
            co_return;
        }
        const quint64 revision = m_mergeInputsRevision;
        auto prepare = [merge, emails = std::move(fetched->emails), cache = m_categorizedEmails,
                        processed = m_processedEmailIds, excluded = m_temporarilyExcludedEmailIds, previous = m_emails,
                        previousPositions = m_positions, summarizer = m_summarizer,
                        works = companionWorks()]() mutable {
            PreparedReload prepared =
                prepareList(merge, std::move(emails), cache, excluded, previous, previousPositions);
            // The previous list is let go here, not on the main thread.
            previous = {};
            previousPositions = {};
            prepareAlongside(prepared, cache, std::move(processed), summarizer, works);
            return prepared;
        };
        QCoro::Task<PreparedReload> preparing = runInBackground(std::move(prepare));
        PreparedReload prepared = co_await std::move(preparing);
        if (!self)
            co_return;
        if (unchanged(revision)) {
            publish(std::move(prepared));
            co_return;
        }
    }
}

MailState::PreparedReload MailState::prepareReload(const MailReloadMerge& merge, EmailList fetched,
                                                   const EmailsByKey& categorizedEmails,
                                                   QSet<QString> processedEmailIds, const QSet<EmailKey>& excluded,
                                                   const EmailList& previous, const EmailPositions& previousPositions)
{
    PreparedReload prepared =
        prepareList(merge, std::move(fetched), categorizedEmails, excluded, previous, previousPositions);
    recordCaches(prepared, categorizedEmails, std::move(processedEmailIds));
    return prepared;
}

MailState::PreparedReload MailState::prepareList(const MailReloadMerge& merge, EmailList fetched,
                                                 const EmailsByKey& categorizedEmails, const QSet<EmailKey>& excluded,
                                                 const EmailList& previous, const EmailPositions& previousPositions)
{
    PreparedReload prepared;
    prepared.outcome = merge.merge(std::move(fetched), categorizedEmails, excluded);
    prepared.emails = shareUnchanged(std::move(prepared.outcome.emails), previous, previousPositions);
    prepared.positions = prepared.emails.isSameListAs(previous) ? previousPositions : EmailPositions(prepared.emails);
    return prepared;
}

void MailState::recordCaches(PreparedReload& prepared, const EmailsByKey& categorizedEmails,
                             QSet<QString> processedEmailIds)
{
    prepared.processedEmailIds = std::move(processedEmailIds);
    prepared.categorizedEmails =
        MailReloadMerge::recordListed(prepared.emails, categorizedEmails, prepared.processedEmailIds);
    prepared.cacheChanged = prepared.categorizedEmails != categorizedEmails;
}

// Each of these takes longer than a frame with tens of thousands of
// messages, and each only reads the merged list: made one after another,
// they held the whole list back by their sum. Each writes members of its
// own.
void MailState::prepareAlongside(PreparedReload& prepared, const EmailsByKey& categorizedEmails,
                                 QSet<QString> processedEmailIds, const ConversationSummarizer& summarizer,
                                 const std::vector<ReloadWork>& works)
{
    const EmailList& emails = prepared.emails;
    QFuture<void> recording = QtConcurrent::run(&workerPool(), [&prepared, &categorizedEmails, &processedEmailIds] {
        recordCaches(prepared, categorizedEmails, std::move(processedEmailIds));
    });
    QFuture<void> summarising = QtConcurrent::run(&workerPool(), [&prepared, &emails, &summarizer] {
        if (summarizer)
            prepared.summaries.emplace(summarizer(emails));
    });
    // A worker that waits runs what has not started yet itself.
    const auto waitForBoth = qScopeGuard([&recording, &summarising] {
        summarising.waitForFinished();
        recording.waitForFinished();
    });
    prepared.finishes = QtConcurrent::blockingMapped<std::vector<ReloadFinish>>(
        &workerPool(), works, [&emails](const ReloadWork& work) { return work(emails); });
}

void MailState::publish(PreparedReload prepared)
{
    const MailReloadMerge::Outcome& outcome = prepared.outcome;
    if (outcome.remapped > 0)
        AppLogger::general().info(u"\U0001F504 Remapped %1 emails to current account IDs"_s, outcome.remapped);
    if (outcome.orphaned > 0)
        AppLogger::general().info(u"Filtered out %1 orphaned email(s) with unmatched account IDs"_s, outcome.orphaned);
    if (outcome.deduplicated > 0)
        AppLogger::general().info(u"Deduplicated %1 duplicate email(s) by message ID"_s, outcome.deduplicated);
    if (outcome.restored > 0 || outcome.added > 0)
        AppLogger::general().info(u"Restored %1 categories, added %2 emails from cache"_s, outcome.restored,
                                  outcome.added);
    for (const ReloadFinish& finish : prepared.finishes)
        finish();
    replaceEmails(std::move(prepared.emails), std::move(prepared.positions));
    AppLogger::general().info(u"\U0001F4EC Total emails to display: %1"_s, m_emails.size());
    replaceCategorizedEmails(std::move(prepared.categorizedEmails));
    setProcessedEmailIds(std::move(prepared.processedEmailIds));
    if (prepared.cacheChanged)
        saveCaches();
    AppLogger::general().info(u"Updated app state with %1 emails from database"_s, m_emails.size());
    ++m_storeLoads;
    if (prepared.summaries)
        setConversationSummaryCache(std::move(*prepared.summaries));
    else
        rebuildConversationCache();
}

void MailState::addReloadCompanion(const QObject* context, ReloadCompanion companion)
{
    m_companions.removeIf([](const auto& entry) { return entry.first.isNull(); });
    m_companions.append({QPointer<const QObject>(context), std::move(companion)});
}

std::vector<ReloadWork> MailState::companionWorks() const
{
    std::vector<ReloadWork> works;
    for (const auto& [context, companion] : m_companions) {
        if (context)
            works.push_back(companion());
    }
    return works;
}

void MailState::showLoadingIndicator()
{
    setIsLoadingFromDatabase(true);
    setLoadingMessage(LoadingMessages::random());
    m_loadingRotation.start();
}

void MailState::hideLoadingIndicator()
{
    setIsLoadingFromDatabase(false);
    m_loadingRotation.stop();
}

void MailState::rebuildConversationCache()
{
    setConversationSummaryCache(m_summarizer ? m_summarizer(m_emails) : QHash<EmailKey, ConversationSummary>());
}

// ---- Caches at rest ----------------------------------------------------------

// A cache read back, and whether the files hold exactly it: not when it came
// from an older settings document or entries of the file could not be read.
struct MailState::ReadCache
{
    EmailsByKey emails;
    bool atRest = false;
};

QCoro::Task<void> MailState::loadCategorizedEmails()
{
    QPointer<MailState> self(this);
    const auto [read, readDone] = startStep();
    m_cacheRead = read;
    const std::optional<QByteArray> legacy = legacyDocument(m_settings, legacyCacheKey);
    std::optional<ReadCache> cache;
    if (legacy) {
        QCoro::Task<std::optional<ReadCache>> decoding = runInBackground([legacy]() -> std::optional<ReadCache> {
            std::optional<Cache> decoded = decodeLegacyCache(*legacy);
            return decoded ? std::optional(ReadCache{std::move(*decoded)}) : std::nullopt;
        });
        cache = co_await std::move(decoding);
    } else {
        QCoro::Task<std::optional<ReadCache>> reading = readStoredCache();
        cache = co_await std::move(reading);
    }
    if (!self || !cache)
        co_return;
    // What was just read is what is at rest: nothing to save.
    if (cache->atRest)
        m_writer.remember(cache->emails);
    replaceCategorizedEmails(std::move(cache->emails));
    AppLogger::general().info(u"Loaded %1 categorized emails from cache"_s, m_categorizedEmails.size());
    readDone->reportFinished();
    if (legacy) {
        QCoro::Task<void> rewriting = rewriteLegacyKey(legacyCacheKey.toString());
        co_await std::move(rewriting);
    }
}

// The file is read and split first: a first screenful shown meanwhile takes
// what it needs of the entries, and the pool is its own until it is shown;
// only then is every entry unsealed.
QCoro::Task<std::optional<MailState::ReadCache>> MailState::readStoredCache()
{
    QPointer<MailState> self(this);
    const auto [split, splitDone] = startStep();
    m_cacheSplit = split;
    QCoro::Task<std::optional<MailCacheFiles::SealedEntries>> splitting =
        runInBackground([files = m_files] { return readSealed(files); });
    std::optional<MailCacheFiles::SealedEntries> entries = co_await std::move(splitting);
    if (!self || !entries)
        co_return std::nullopt;
    m_sealedCache = entries;
    splitDone->reportFinished();
    const auto forgetEntries = qScopeGuard([this, self] {
        if (self)
            m_sealedCache.reset();
    });
    co_await finished(m_showingNewest);
    if (!self)
        co_return std::nullopt;
    auto unseal = [files = m_files, entries = std::move(*entries)]() -> std::optional<ReadCache> {
        try {
            MailCacheFiles::Contents contents = files.unsealAll(entries);
            if (contents.skipped > 0)
                AppLogger::general().error(u"Skipped %1 cached email(s) that could not be read"_s, contents.skipped);
            const bool atRest = contents.skipped == 0 && QFile::exists(files.processedIdsPath());
            return ReadCache{std::move(contents.emails), atRest};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    QCoro::Task<std::optional<ReadCache>> unsealing = runInBackground(std::move(unseal));
    co_return co_await std::move(unsealing);
}

QCoro::Task<void> MailState::finished(QFuture<void> step)
{
    if (step.isFinished())
        co_return;
    const PendingWait pending;
    co_await step;
}

QCoro::Task<void> MailState::loadProcessedEmailIds()
{
    QPointer<MailState> self(this);
    const std::optional<QByteArray> legacy = legacyDocument(m_settings, legacyProcessedIdsKey);
    auto read = [files = m_files, legacy]() -> std::optional<QSet<QString>> {
        return legacy ? decodeLegacyIds(*legacy) : readProcessedIds(files);
    };
    QCoro::Task<std::optional<QSet<QString>>> reading = runInBackground(std::move(read));
    std::optional<QSet<QString>> ids = co_await std::move(reading);
    if (!self || !ids)
        co_return;
    setProcessedEmailIds(std::move(*ids));
    if (legacy) {
        QCoro::Task<void> rewriting = rewriteLegacyKey(legacyProcessedIdsKey.toString());
        co_await std::move(rewriting);
    }
}

QCoro::Task<MailCacheFiles::Counts> MailState::countStoredCache() const
{
    const std::optional<QByteArray> legacy = legacyDocument(m_settings, legacyCacheKey);
    auto count = [files = m_files, legacy]() -> MailCacheFiles::Counts {
        if (!legacy)
            return files.countCache().value_or(MailCacheFiles::Counts{});
        MailCacheFiles::Counts counts;
        for (const Email& email : decodeLegacyCache(*legacy).value_or(Cache{})) {
            ++counts.emails;
            if (email.inInbox.value_or(true))
                ++counts.inInbox;
        }
        return counts;
    };
    return runInBackground(std::move(count));
}

// The stored ids are those of the stored cache, so writing the cache writes
// both; the old key goes only once the new files are in place.
QCoro::Task<void> MailState::rewriteLegacyKey(QString key)
{
    QPointer<MailState> self(this);
    QCoro::Task<bool> writing = m_writer.writeNow();
    const bool written = co_await std::move(writing);
    if (!self || !written)
        co_return;
    m_settings.remove(key);
    AppLogger::general().info(u"Moved %1 out of the settings into %2"_s, pub(key), pub(m_files.folder()));
}

void MailState::saveCaches()
{
    m_writer.schedule();
}

void MailState::flushCaches()
{
    m_writer.flush();
}

bool MailState::clearCaches()
{
    replaceCategorizedEmails({});
    setProcessedEmailIds({});
    // A write under way or asked for would otherwise land after the clearing.
    m_writer.flush();
    m_writer.forget();
    const bool cacheKeyRemoved = m_settings.remove(legacyCacheKey.toString());
    const bool idsKeyRemoved = m_settings.remove(legacyProcessedIdsKey.toString());
    const bool filesEmptied = m_files.write({});
    if (!cacheKeyRemoved || !idsKeyRemoved || !filesEmptied) {
        AppLogger::general().error(u"Failed to clear the categorized email cache in %1"_s, pub(m_files.folder()));
        return false;
    }
    AppLogger::general().info(u"Cleared the categorized email cache"_s);
    return true;
}

void MailState::removeEmailsFromCaches(const QSet<EmailKey>& keys)
{
    QSet<QString> ids;
    for (const EmailKey& key : keys) {
        m_categorizedEmails.remove(key);
        ids.insert(key.id);
    }
    for (const QString& id : std::as_const(ids)) {
        if (m_processedEmailIds.contains(id) && !holdsOtherThan(id, keys))
            m_processedEmailIds.remove(id);
    }
    ++m_mergeInputsRevision;
    Q_EMIT categorizedEmailsChanged();
    Q_EMIT processedEmailIdsChanged();
    saveCaches();
}

// A probe per account that holds any message, rather than a pass over the
// mail: the accounts are few, the messages many.
bool MailState::holdsOtherThan(const QString& id, const QSet<EmailKey>& keys) const
{
    for (const QUuid& account : m_positions.accounts()) {
        const EmailKey key{id, account};
        if (!keys.contains(key) && m_positions.indexOf(key) >= 0)
            return true;
    }
    for (const QUuid& account : m_categorizedEmails.accounts()) {
        if (m_categorizedEmails.contains({id, account}))
            return true;
    }
    return false;
}

} // namespace qm
