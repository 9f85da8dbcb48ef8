/*
 * Moves the user's settings between the settings store and the properties that the rest of the
 * program observes, and derives the language-model provider from them. At start-up
 * readStoredSettings() decodes the keys group by group and hands what it finds to the same setters
 * that other callers use, so assign() decides in one place whether a change signal is due.
 * saveSettings() takes the opposite path, but while m_savesHeld is set it only notes the request,
 * which the end of the reading stage then carries out. Learning examples pass through
 * m_sealedLearning in both directions, and m_heldKeys bars writing those that could not be opened.
 * The quota figures live in the quota service, whose change handler leads back here.
 */
#include "state/settings/Preferences.h"

#include "core/AppLogger.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/GeminiRateLimiter.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/KeychainService.h"
#include "state/settings/DefaultCategories.h"
#include "state/settings/StoredJson.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// Written by `saveSettings()`.
const QString categoriesKey = u"categories"_s;
// This value and the one under actionLearningKey are stored sealed, and a save skips either of
// them while its key is in m_heldKeys.
const QString categoryLearningKey = u"categoryLearning"_s;
const QString llmProviderTypeKey = u"llmProviderType"_s;
const QString ollamaModelKey = u"ollamaModel"_s;
const QString ollamaBaseURLKey = u"ollamaBaseURL"_s;
const QString customInstructionsKey = u"customInstructions"_s;
const QString customLabelsKey = u"customLabels"_s;
const QString importProgressKey = u"importProgress"_s;
// changeTextScale() writes this key too, without waiting for a full save.
const QString textScaleFactorKey = u"textScaleFactor"_s;
const QString actionLearningKey = u"actionLearning"_s;
const QString waitingReplyBehaviorKey = u"waitingReplyBehavior"_s;
const QString taskDismissLearningKey = u"taskDismissLearning"_s;
const QString taskSortOrderKey = u"taskSortOrder"_s;
const QString needsInitialSyncKey = u"needsInitialSync"_s;
const QString autoProgressiveImportEnabledKey = u"autoProgressiveImportEnabled"_s;

// Written by their own setters.
const QString preferredSendersKey = u"preferredSenders"_s;
const QString trustedImageSendersKey = u"trustedImageSenders"_s;
const QString detailedLoggingEnabledKey = u"detailedLoggingEnabled"_s;
const QString phishingDetectionEnabledKey = u"phishingDetectionEnabled"_s;
const QString sidebarCollapsedKey = u"sidebarCollapsed"_s;
const QString hideNewslettersFromEmailsTabKey = u"hideNewslettersFromEmailsTab"_s;
const QString showNewsletterTabBadgeKey = u"showNewsletterTabBadge"_s;
const QString markEmailAsReadOnViewKey = u"markEmailAsReadOnView"_s;
const QString newsletterAccountFilterKey = u"newsletterAccountFilter"_s;
const QString automaticBackupsEnabledKey = u"automaticBackupsEnabled"_s;
const QString lastBackupDateKey = u"lastBackupDate"_s;

// The list under `key`, record by record (see StoredJson::readEach).
template <typename T>
std::optional<QList<T>> readList(SettingsStore& settings, const QString& key, const QDateTime& now)
{
    // The first function decodes the stored bytes record by record and the second encodes a list
    // again. The third stays empty because these lists are not sealed, whereas readSealed()
    // supplies one. The key is captured by reference, which is enough as the coding is used up
    // within this call.
    const StoredJson::Coding<QList<T>> coding{
        [&key](const QByteArray& bytes) { return StoredJson::recordsEach<T>(bytes, key); },
        [](const QList<T>& list) { return std::optional(StoredJson::bytes(StoredJson::encode(list))); },
        {}};
    return StoredJson::readEach(settings, key, now, coding);
}

// An absent key and a text that matches no enumerator both give nullopt, so the callers leave the
// property at the value it has.
template <typename E>
std::optional<E> readEnumeration(const SettingsStore& settings, const QString& key)
{
    const std::optional<QString> text = settings.string(key);
    return text ? enumFromString<E>(*text) : std::nullopt;
}

// Used for a single bad record as well as for a value that cannot be decoded at all.
void logImportProgressFailure(const QString& description)
{
    AppLogger::general().error(u"Failed to decode import progress: %1. Progress data will be reset."_s,
                               pub(description));
}

// One unreadable record costs only that account's progress, not every account's.
QHash<QUuid, ImportProgress> decodeImportProgress(const QJsonValue& value)
{
    QHash<QUuid, ImportProgress> result;
    // This stands outside the loop's try: an error here concerns the whole value and goes up to
    // readImportProgress(), which then keeps the records in memory.
    const QJsonObject byAccount = StoredJson::object(value, importProgressKey);
    for (auto it = byAccount.begin(); it != byAccount.end(); ++it) {
        try {
            const std::optional<QUuid> accountId = json::parseUuid(it.key());
            // A key that is not an id is thrown as a decode error so that it takes the same path
            // as a bad record: logged, skipped, and the loop goes on.
            if (!accountId)
                throw JsonDecodeError(JsonDecodeError::Code::invalidValue, it.key());
            // The account comes from the key. Should two keys parse to the same id, the one met
            // later replaces the earlier.
            result.insert(*accountId, ImportProgress::fromJson(StoredJson::object(it.value(), it.key())));
        } catch (const JsonDecodeError& error) {
            logImportProgressFailure(error.message());
        }
    }
    return result;
}

// Counterpart of decodeImportProgress(): the id becomes the key. QJsonObject keeps its keys
// sorted, so the order of the hash does not show in what is stored.
QJsonObject encodeImportProgress(const QHash<QUuid, ImportProgress>& progress)
{
    QJsonObject byAccount;
    for (auto it = progress.begin(); it != progress.end(); ++it)
        byAccount.insert(json::uuidText(it.key()), it.value().toJson());
    return byAccount;
}

// Whole per cent, truncated toward zero.
qint64 percentOf(double scale)
{
    // A factor of 1.999 gives 199, not 200. The factors passed in lie between 0.75 and 2.0, so the
    // result lies between 75 and 200 and the cast cannot overflow.
    return qint64(scale * 100.0);
}

} // namespace

// Members are initialised in the order the class declares them. The rate limiter is built from
// m_clock, because the parameter has been moved from by then, so m_clock must stay declared before
// it. The quota figures taken here are the baseline against which takeQuotaFigures() finds the
// first change.
Preferences::Preferences(SettingsStore& settings, KeychainService& keychain, const EncryptionService& encryption,
                         GeminiQuotaService& quota, HttpClient& http, const Endpoints& endpoints, Clock clock,
                         QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_keychain(keychain)
    , m_sealedLearning(encryption)
    , m_quota(quota)
    , m_http(http)
    , m_endpoints(endpoints)
    , m_clock(std::move(clock))
    , m_timeZone(std::move(timeZone))
    , m_geminiRateLimiter(std::make_shared<GeminiRateLimiter>(m_clock))
    , m_quotaFigures{quota.geminiMonthlyQuota(), quota.geminiCallsThisMonth(), quota.geminiQuotaResetDate()}
    , m_categories(defaultCategories())
    , m_ollamaModel(QString::fromUtf16(defaultOllamaModel))
    , m_ollamaBaseURL(endpoints.ollama.toString())
{
    // The handler holds a bare pointer to this object, so the destructor has to take it back.
    m_quota.setChangeHandler([this] { takeQuotaFigures(); });
    // Whoever saves or deletes the key, the provider and its warning follow.
    connect(&m_keychain, &KeychainService::geminiAPIKeyChanged, this, [this](const std::optional<QString>& key) {
        // Tells a loadGeminiAPIKey() still waiting for the keyring that its result is out of date.
        ++m_geminiKeyChanges;
        // The key must be in place before the check below, which works on a copy of the cached
        // key.
        setCachedGeminiAPIKey(key);
        validateLLMConfiguration();
    });
}

Preferences::~Preferences()
{
    // The quota service lives longer than this object and would otherwise call into a destroyed
    // one. The keychain connection needs no such step: Qt drops it together with its context
    // object.
    m_quota.setChangeHandler({});
}

// The common core of the setters. It returns whether the value changed, which
// setSidebarCollapsed() uses to decide on writing.
template <typename T>
bool Preferences::assign(T& member, const T& value, void (Preferences::*changed)())
{
    // Equal values end here without a signal, so reading a stored value that matches the default
    // disturbs no observer.
    if (member == value)
        return false;
    // Stored before the signal goes out, so that a slot calling the getter sees the new value.
    member = value;
    Q_EMIT(this->*changed)();
    return true;
}

// --- Start-up and saving

void Preferences::readStoredSettings()
{
    readLearning();
    readTaskPreferences();
    readModelChoice();
    m_quota.loadSettings();
    readListsAndScale();
    readImportProgress();
    readSwitches();
    readNewsletterAccountFilter();
    // Cleared only after the last key has been read: a slot that asks for a save in answer to one
    // of the change signals above is still put off. It must also be cleared before the waiting
    // save below, which would otherwise just be noted again.
    m_savesHeld = false;
    // readImportProgress() has used these ids by now. Kept any longer, they would drop records in
    // a later reading.
    m_removedImportProgress.clear();
    AppLogger::general().info(u"Settings loaded successfully"_s);
    // What was changed meanwhile and not read over (a first run's choices, a
    // record begun for an account without one) is written now.
    if (std::exchange(m_saveWaiting, false))
        saveSettings();
}

// This delays saveSettings() alone. Setters that write their own key, the text scale steps and
// saveQuotaSettings() still reach the store at once.
void Preferences::holdSavesUntilRead()
{
    m_savesHeld = true;
}

void Preferences::readLearning()
{
    // A stored list replaces the defaults even when it is empty.
    if (auto categories = readList<EmailCategory>(m_settings, categoriesKey, m_clock.now()))
        setCategories(*categories);
    // Nothing is assigned when the examples are absent or still locked, so the property keeps its
    // present value.
    if (auto learning = readSealed<CategoryLearning>(
            categoryLearningKey, [this](const QByteArray& b) { return m_sealedLearning.decodeCategoryLearning(b); }))
        setCategoryLearning(*learning);
    if (auto learning = readSealed<ActionLearning>(
            actionLearningKey, [this](const QByteArray& b) { return m_sealedLearning.decodeActionLearning(b); }))
        setActionLearning(*learning);
}

template <typename T>
std::optional<T> Preferences::readSealed(const QString& key,
                                         const std::function<StoredJson::Decoded<T>(const QByteArray&)>& decode)
{
    try {
        // Three functions: one opens the stored bytes, one seals the readable part again, and one
        // seals the copy of the bytes that could not be decoded.
        const StoredJson::Coding<T> coding{decode, [this, &key](const T& value) { return sealedBytes(key, value); },
                                           [this, &key](const QByteArray& bytes) { return sealedAside(key, bytes); }};
        std::optional<T> learning = StoredJson::readEach(m_settings, key, m_clock.now(), coding);
        // Getting here without the exception means that the key is not locked, so writeSealed()
        // may write it again. This also holds when nothing was stored.
        m_heldKeys.remove(key);
        return learning;
    } catch (const ApplicationPasswordError&) {
        // Only the locked key throws here. The stored examples are sound: they
        // stay as they are, and no save replaces them until they have been read.
        m_heldKeys.insert(key);
        AppLogger::general().error(u"The stored \"%1\" stay unread until the application is unlocked"_s, pub(key));
        return std::nullopt;
    }
}

// A failure becomes an empty result instead of an exception, so saveSettings() goes on to the keys
// that follow.
template <typename T>
std::optional<QByteArray> Preferences::sealedBytes(const QString& key, const T& learning) const
{
    try {
        return StoredJson::bytes(m_sealedLearning.encode(learning));
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Could not seal \"%1\": %2. The stored value is kept."_s, pub(key),
                                   pub(errorDescription(error)));
        return std::nullopt;
    }
}

// Takes the raw stored bytes, not a value, since these are the ones that would not decode.
std::optional<QByteArray> Preferences::sealedAside(const QString& key, const QByteArray& bytes) const
{
    try {
        return m_sealedLearning.sealAside(bytes);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Could not seal the unreadable \"%1\" for keeping aside: %2. It stays in place."_s,
                                   pub(key), pub(errorDescription(error)));
        return std::nullopt;
    }
}

template <typename T>
void Preferences::writeSealed(const QString& key, const T& learning)
{
    // The stored examples have not been read, so what is in memory would overwrite them with
    // something that lacks them.
    if (m_heldKeys.contains(key))
        return;
    // Without sealed bytes the store is not touched, and the earlier value remains.
    if (const std::optional<QByteArray> bytes = sealedBytes(key, learning))
        m_settings.setData(key, *bytes);
}

void Preferences::readTaskPreferences()
{
    if (const auto behavior = readEnumeration<WaitingReplyBehavior>(m_settings, waitingReplyBehaviorKey))
        setWaitingReplyBehavior(*behavior);
    if (const auto learning = readEnumeration<TaskDismissLearning>(m_settings, taskDismissLearningKey))
        setTaskDismissLearning(*learning);
    if (const auto order = readEnumeration<TaskSortOrder>(m_settings, taskSortOrderKey))
        setTaskSortOrder(*order);
}

void Preferences::readModelChoice()
{
    if (const auto type = readEnumeration<LLMProviderType>(m_settings, llmProviderTypeKey))
        setLlmProviderType(*type);
    // Empty text counts as absent, here and for the address below. A model name cleared to "" is
    // saved as "", but the next start finds it empty and keeps the default "llama3.1:8b".
    if (const QString model = m_settings.string(ollamaModelKey).value_or(QString()); !model.isEmpty())
        setOllamaModel(model);
    if (const QString baseURL = m_settings.string(ollamaBaseURLKey).value_or(QString()); !baseURL.isEmpty())
        setOllamaBaseURL(baseURL);
}

void Preferences::readListsAndScale()
{
    // The instructions are plain strings, not records with a JSON form of their own, so readList()
    // does not fit and they bring their own decoder and encoder.
    const StoredJson::Coding<QStringList> instructionsCoding{
        [](const QByteArray& bytes) { return StoredJson::stringsEach(bytes, customInstructionsKey); },
        [](const QStringList& list) { return std::optional(StoredJson::bytes(QJsonArray::fromStringList(list))); },
        {}};
    if (auto instructions = StoredJson::readEach(m_settings, customInstructionsKey, m_clock.now(), instructionsCoding))
        setCustomInstructions(*instructions);
    if (auto labels = readList<CustomLabel>(m_settings, customLabelsKey, m_clock.now()))
        setCustomLabels(*labels);
    // Unlike the two lists above, assigning this one also writes its key again. An absent list is
    // neither assigned nor written.
    if (auto senders = readList<PreferredSender>(m_settings, preferredSendersKey, m_clock.now()))
        setPreferredSenders(*senders);
    readTextScale();
    if (auto senders = readList<TrustedImageSender>(m_settings, trustedImageSendersKey, m_clock.now()))
        setTrustedImageSenders(*senders);
}

void Preferences::readTextScale()
{
    // Absent reads as 0, which is out of range like any other stray value.
    const double scale = m_settings.real(textScaleFactorKey).value_or(0.0);
    // Stray values are dropped here, not clamped as in setTextScaleFactor(): a stored 0.5 leaves
    // the factor alone instead of making it 0.75. NaN fails both comparisons and is dropped too.
    if (scale >= minTextScale && scale <= maxTextScale)
        setTextScaleFactor(scale);
}

void Preferences::readImportProgress()
{
    try {
        // Nothing stored leaves the records in memory untouched, and an undecodable value ends in
        // the handler below.
        const std::optional<QJsonValue> value = StoredJson::read(m_settings, importProgressKey);
        if (!value)
            return;
        // A record begun before the reading stage (the fetch options opened,
        // a sync recorded its window) stands only where none was stored: the
        // stored one holds the user's choices.
        QHash<QUuid, ImportProgress> progress = m_importProgress;
        // Inserting a whole hash overwrites equal keys. With A and B in memory and A stored, the
        // result is the stored A and the B from memory.
        progress.insert(decodeImportProgress(*value));
        // An account removed meanwhile takes its stored record along.
        for (const QUuid& removed : std::as_const(m_removedImportProgress))
            progress.remove(removed);
        // One assignment of the finished hash, so observers get at most one signal and never see a
        // half-merged state.
        setImportProgress(progress);
    } catch (const JsonDecodeError& error) {
        // The stored value stays until the next save replaces it.
        logImportProgressFailure(error.message());
    }
}

void Preferences::readSwitches()
{
    // While this is set, the logging setter leaves out its log line and the phishing setter does
    // not write its key.
    m_isLoadingSettings = true;
    // The fallbacks in this method equal the initial values of the members in the class. Change
    // both together, or an absent key would give another value than a fresh object has.
    setDetailedLoggingEnabled(m_settings.boolValue(detailedLoggingEnabledKey).value_or(false));
    setPhishingDetectionEnabled(m_settings.boolValue(phishingDetectionEnabledKey).value_or(true));
    m_isLoadingSettings = false;

    setNeedsInitialSync(m_settings.boolValue(needsInitialSyncKey).value_or(false));
    setAutoProgressiveImportEnabled(m_settings.boolValue(autoProgressiveImportEnabledKey).value_or(true));
    // From here to the mark-as-read switch the setters write their keys unconditionally, so a
    // first start stores the fallbacks: this key then holds true.
    setAutomaticBackupsEnabled(m_settings.boolValue(automaticBackupsEnabledKey).value_or(true));
    setLastBackupDate(m_settings.date(lastBackupDateKey));
    setHideNewslettersFromEmailsTab(m_settings.boolValue(hideNewslettersFromEmailsTabKey).value_or(true));
    setShowNewsletterTabBadge(m_settings.boolValue(showNewsletterTabBadgeKey).value_or(false));
    setMarkEmailAsReadOnView(m_settings.boolValue(markEmailAsReadOnViewKey).value_or(true));
    // With the member still false, a stored false or an absent key changes nothing, and the setter
    // writes nothing.
    setSidebarCollapsed(m_settings.boolValue(sidebarCollapsedKey).value_or(false));
}

void Preferences::readNewsletterAccountFilter()
{
    // A stored text that is not an id stays where it is, and the filter stays off.
    const std::optional<QString> text = m_settings.string(newsletterAccountFilterKey);
    if (const auto accountId = text ? json::parseUuid(*text) : std::nullopt)
        setNewsletterAccountFilter(accountId);
}

QCoro::Task<void> Preferences::loadGeminiAPIKey()
{
    // The object may be destroyed while the coroutine waits, so after the wait it is reached
    // through this guarded pointer.
    const QPointer<Preferences> self(this);
    // Compared after the wait. If the count was 3 and a key is saved meanwhile, it is 4 on return
    // and the older result is dropped.
    const quint64 changesBefore = m_geminiKeyChanges;
    std::optional<QString> key;
    try {
        key = co_await m_keychain.loadGeminiAPIKey();
    } catch (const std::exception&) {
        // An unreadable key is reported like a missing one, by the checks.
        key.reset();
    }
    // The pointer is tested first, since the counter belongs to the object. No check runs here:
    // llmConfigWarning keeps its value until the next validation.
    if (self && m_geminiKeyChanges == changesBefore)
        m_geminiAPIKey = std::move(key);
}

// Does not raise m_geminiKeyChanges, so a loadGeminiAPIKey() still under way will replace the key
// set here. The keychain's signal raises the counter itself.
void Preferences::setCachedGeminiAPIKey(std::optional<QString> key)
{
    m_geminiAPIKey = std::move(key);
}

void Preferences::saveSettings()
{
    if (m_savesHeld) {
        // A flag, not a queue: several requests made while saves are held end in one save of the
        // values current at that time.
        m_saveWaiting = true;
        return;
    }
    StoredJson::write(m_settings, categoriesKey, StoredJson::encode(m_categories));
    writeSealed(categoryLearningKey, m_categoryLearning);
    m_settings.setString(llmProviderTypeKey, enumToString(m_llmProviderType));
    m_settings.setString(ollamaModelKey, m_ollamaModel);
    m_settings.setString(ollamaBaseURLKey, m_ollamaBaseURL);
    saveQuotaSettings();
    // Checks the values in memory, so it does not depend on what has been written so far.
    validateLLMConfiguration();
    StoredJson::write(m_settings, customInstructionsKey, QJsonArray::fromStringList(m_customInstructions));
    StoredJson::write(m_settings, customLabelsKey, StoredJson::encode(m_customLabels));
    StoredJson::write(m_settings, importProgressKey, encodeImportProgress(m_importProgress));
    m_settings.setReal(textScaleFactorKey, m_textScaleFactor);
    writeSealed(actionLearningKey, m_actionLearning);
    m_settings.setString(waitingReplyBehaviorKey, enumToString(m_waitingReplyBehavior));
    m_settings.setString(taskDismissLearningKey, enumToString(m_taskDismissLearning));
    m_settings.setString(taskSortOrderKey, enumToString(m_taskSortOrder));
    m_settings.setBool(needsInitialSyncKey, m_needsInitialSync);
    m_settings.setBool(autoProgressiveImportEnabledKey, m_autoProgressiveImportEnabled);
}

// Does not look at m_savesHeld. When called directly, it writes even before the reading stage.
void Preferences::saveQuotaSettings()
{
    m_quota.saveQuotaSettings();
}

// --- The model back end

LLMConfiguration Preferences::llmConfiguration() const
{
    // The fields are filled by position. Address and model are both strings, so swapping them
    // would still compile.
    return {m_llmProviderType, m_ollamaBaseURL, m_ollamaModel};
}

LLMProviderChoice::GeminiKeyLoader Preferences::cachedKeyLoader() const
{
    // The loader carries a copy of the key and no pointer to this object. A provider built with it
    // does not see a later key, so ask for a new provider after the key changes.
    return [key = m_geminiAPIKey] { return key; };
}

std::shared_ptr<LLMProvider> Preferences::getCurrentLLMProvider() const
{
    return LLMProviderChoice::getCurrentLLMProvider(m_http, m_endpoints, llmConfiguration(), cachedKeyLoader(),
                                                    m_geminiRateLimiter);
}

std::shared_ptr<LLMProvider> Preferences::currentLLMProvider()
{
    LLMProviderChoice::Outcome outcome = LLMProviderChoice::currentLLMProvider(m_http, m_endpoints, llmConfiguration(),
                                                                               cachedKeyLoader(), m_geminiRateLimiter);
    setLlmConfigWarning(outcome.warning);
    // The provider is a member of a local object, which a plain return would copy, hence the
    // explicit move.
    return std::move(outcome.provider);
}

// The warning passes through assign(), so finding the same problem again sends no further signal.
void Preferences::validateLLMConfiguration()
{
    setLlmConfigWarning(LLMProviderChoice::validateLLMConfiguration(m_http, m_endpoints, llmConfiguration(),
                                                                    cachedKeyLoader(), m_geminiRateLimiter));
}

void Preferences::takeQuotaFigures()
{
    // The getters ask the service directly; this copy serves only to tell which figures changed.
    // All three are replaced before the first signal, so a slot that changes the quota again
    // starts its nested call from the new figures.
    const QuotaFigures previous = m_quotaFigures;
    m_quotaFigures = {m_quota.geminiMonthlyQuota(), m_quota.geminiCallsThisMonth(), m_quota.geminiQuotaResetDate()};
    if (previous.monthlyQuota != m_quotaFigures.monthlyQuota)
        Q_EMIT geminiMonthlyQuotaChanged();
    if (previous.callsThisMonth != m_quotaFigures.callsThisMonth)
        Q_EMIT geminiCallsThisMonthChanged();
    if (previous.resetDate != m_quotaFigures.resetDate)
        Q_EMIT geminiQuotaResetDateChanged();
}

// --- Text scale

void Preferences::increaseTextScale()
{
    // From 1.95 the sum 2.05 is cut to 2.0. At 2.0 the result equals the present factor, and
    // nothing is written or logged.
    const double scale = std::min(m_textScaleFactor + textScaleStep, maxTextScale);
    if (scale == m_textScaleFactor)
        return;
    changeTextScale(scale, u"Text scale increased to %1%"_s.arg(percentOf(scale)));
}

void Preferences::decreaseTextScale()
{
    double scale = m_textScaleFactor - textScaleStep;
    // From 0.8 the step would give about 0.7, so the factor becomes 0.75. Going up again from
    // there gives about 0.85, 0.95 and 1.05, which passes 1.0 by; resetTextScale() returns to it.
    if (scale <= minTextScale)
        scale = minTextScale;
    if (scale == m_textScaleFactor)
        return;
    changeTextScale(scale, u"Text scale decreased to %1%"_s.arg(percentOf(scale)));
}

void Preferences::resetTextScale()
{
    // An exact comparison: repeated steps of 0.1 may end a rounding error away from 1.0, and such
    // a factor is still reset.
    if (m_textScaleFactor == 1.0)
        return;
    changeTextScale(1.0, u"Text scale reset to 100%"_s);
}

void Preferences::changeTextScale(double scale, const QString& logLine)
{
    setTextScaleFactor(scale);
    // Stores the member, not the argument, so the key holds the factor as the setter clamped it.
    m_settings.setReal(textScaleFactorKey, m_textScaleFactor);
    AppLogger::ui().info(logLine);
}

QString Preferences::textScalePercentage() const
{
    return QString::number(percentOf(m_textScaleFactor)) + u'%';
}

// --- Import progress

ImportProgress Preferences::getImportProgress(const QUuid& accountId) const
{
    // A lookup that adds nothing: the fresh record is not kept until the caller hands it to
    // updateImportProgress().
    const auto it = m_importProgress.constFind(accountId);
    return it != m_importProgress.cend() ? *it : ImportProgress::fresh(accountId, m_clock.now(), m_timeZone);
}

void Preferences::updateImportProgress(const ImportProgress& progress)
{
    // The change is made on a copy because assign() compares old with new. Editing the member in
    // place would make both equal and suppress the signal.
    QHash<QUuid, ImportProgress> updated = m_importProgress;
    updated.insert(progress.accountId, progress);
    setImportProgress(updated);
    // Saves the whole set of settings, even if the record was the same as before. While saves are
    // held, the record waits in memory.
    saveSettings();
    AppLogger::general().info(u"Updated import progress for account: %1"_s,
                              pub(progress.accountId.toString(QUuid::WithoutBraces).toUpper().left(8)));
}

void Preferences::removeImportProgress(const QUuid& accountId)
{
    // Noted before the test below, since the record may so far exist only in the store. With
    // nothing in memory and A stored, the method returns early, yet readImportProgress() still
    // leaves A out.
    if (m_savesHeld)
        m_removedImportProgress.insert(accountId);
    if (!m_importProgress.contains(accountId))
        return;
    QHash<QUuid, ImportProgress> progress = m_importProgress;
    progress.remove(accountId);
    setImportProgress(progress);
    saveSettings();
}

qsizetype Preferences::clearImportProgress()
{
    // Counted first, as the next line empties the hash.
    const qsizetype accounts = m_importProgress.size();
    setImportProgress({});
    return accounts;
}

// --- Values kept in memory until the next save

void Preferences::setCategories(const QList<EmailCategory>& categories)
{
    assign(m_categories, categories, &Preferences::categoriesChanged);
}

void Preferences::setCategoryLearning(const CategoryLearning& learning)
{
    assign(m_categoryLearning, learning, &Preferences::categoryLearningChanged);
}

void Preferences::setActionLearning(const ActionLearning& learning)
{
    assign(m_actionLearning, learning, &Preferences::actionLearningChanged);
}

void Preferences::setWaitingReplyBehavior(WaitingReplyBehavior behavior)
{
    assign(m_waitingReplyBehavior, behavior, &Preferences::waitingReplyBehaviorChanged);
}

void Preferences::setTaskDismissLearning(TaskDismissLearning learning)
{
    assign(m_taskDismissLearning, learning, &Preferences::taskDismissLearningChanged);
}

void Preferences::setTaskSortOrder(TaskSortOrder order)
{
    assign(m_taskSortOrder, order, &Preferences::taskSortOrderChanged);
}

// Changing the provider, the model or the address does not refresh llmConfigWarning. That happens
// at the next save or validation.
void Preferences::setLlmProviderType(LLMProviderType type)
{
    assign(m_llmProviderType, type, &Preferences::llmProviderTypeChanged);
}

void Preferences::setOllamaModel(const QString& model)
{
    assign(m_ollamaModel, model, &Preferences::ollamaModelChanged);
}

void Preferences::setOllamaBaseURL(const QString& baseURL)
{
    assign(m_ollamaBaseURL, baseURL, &Preferences::ollamaBaseURLChanged);
}

qint64 Preferences::geminiMonthlyQuota() const
{
    return m_quota.geminiMonthlyQuota();
}

// The quota setters go through the keeper's service, which tells the keeper
// and hands the new figures back through `takeQuotaFigures()`.
void Preferences::setGeminiMonthlyQuota(qint64 quota)
{
    m_quota.setGeminiMonthlyQuota(quota);
}

qint64 Preferences::geminiCallsThisMonth() const
{
    return m_quota.geminiCallsThisMonth();
}

void Preferences::setGeminiCallsThisMonth(qint64 calls)
{
    m_quota.setGeminiCallsThisMonth(calls);
}

QDateTime Preferences::geminiQuotaResetDate() const
{
    return m_quota.geminiQuotaResetDate();
}

void Preferences::setGeminiQuotaResetDate(const QDateTime& date)
{
    m_quota.setGeminiQuotaResetDate(date);
}

void Preferences::setCustomInstructions(const QStringList& instructions)
{
    assign(m_customInstructions, instructions, &Preferences::customInstructionsChanged);
}

void Preferences::setLlmConfigWarning(const std::optional<QString>& warning)
{
    assign(m_llmConfigWarning, warning, &Preferences::llmConfigWarningChanged);
}

void Preferences::setCustomLabels(const QList<CustomLabel>& labels)
{
    assign(m_customLabels, labels, &Preferences::customLabelsChanged);
}

void Preferences::setImportProgress(const QHash<QUuid, ImportProgress>& progress)
{
    assign(m_importProgress, progress, &Preferences::importProgressChanged);
}

void Preferences::setNeedsInitialSync(bool needed)
{
    assign(m_needsInitialSync, needed, &Preferences::needsInitialSyncChanged);
}

void Preferences::setAutoProgressiveImportEnabled(bool enabled)
{
    assign(m_autoProgressiveImportEnabled, enabled, &Preferences::autoProgressiveImportEnabledChanged);
}

void Preferences::setTextScaleFactor(double factor)
{
    // NaN would pass through std::clamp unchanged and differs even from itself, so assign() would
    // store it and signal at each call. Infinity is ignored as well, not cut to 2.0.
    if (!std::isfinite(factor))
        return;
    // A factor of 3.0 becomes 2.0, and a second call with 3.0 then sends no signal, because the
    // clamped value is what gets compared.
    assign(m_textScaleFactor, std::clamp(factor, minTextScale, maxTextScale), &Preferences::textScaleFactorChanged);
}

// --- Values that write their own key

void Preferences::setPreferredSenders(const QList<PreferredSender>& senders)
{
    assign(m_preferredSenders, senders, &Preferences::preferredSendersChanged);
    // Written even when the list is unchanged. Slots of the signal above run before this line, and
    // writing the member stores whatever list they may have left there.
    StoredJson::write(m_settings, preferredSendersKey, StoredJson::encode(m_preferredSenders));
}

void Preferences::setTrustedImageSenders(const QList<TrustedImageSender>& senders)
{
    assign(m_trustedImageSenders, senders, &Preferences::trustedImageSendersChanged);
    StoredJson::write(m_settings, trustedImageSendersKey, StoredJson::encode(m_trustedImageSenders));
}

void Preferences::setDetailedLoggingEnabled(bool enabled)
{
    assign(m_detailedLoggingEnabled, enabled, &Preferences::detailedLoggingEnabledChanged);
    // Also runs during the reading stage, so a first start stores false under this key.
    m_settings.setBool(detailedLoggingEnabledKey, enabled);
    if (!m_isLoadingSettings) {
        AppLogger::general().info(u"Detailed logging preference set to %1"_s,
                                  pub(enabled ? u"enabled"_s : u"disabled"_s));
    }
}

void Preferences::setPhishingDetectionEnabled(bool enabled)
{
    assign(m_phishingDetectionEnabled, enabled, &Preferences::phishingDetectionEnabledChanged);
    // The reading stage's assignment is no choice of the user's: storing it
    // would turn today's default into a stored setting.
    if (!m_isLoadingSettings)
        m_settings.setBool(phishingDetectionEnabledKey, enabled);
}

void Preferences::setSidebarCollapsed(bool collapsed)
{
    // Writes only after a real change, unlike the switches around it.
    if (assign(m_sidebarCollapsed, collapsed, &Preferences::sidebarCollapsedChanged))
        m_settings.setBool(sidebarCollapsedKey, collapsed);
}

void Preferences::setHideNewslettersFromEmailsTab(bool hide)
{
    assign(m_hideNewslettersFromEmailsTab, hide, &Preferences::hideNewslettersFromEmailsTabChanged);
    m_settings.setBool(hideNewslettersFromEmailsTabKey, hide);
}

void Preferences::setShowNewsletterTabBadge(bool show)
{
    assign(m_showNewsletterTabBadge, show, &Preferences::showNewsletterTabBadgeChanged);
    m_settings.setBool(showNewsletterTabBadgeKey, show);
}

void Preferences::setMarkEmailAsReadOnView(bool mark)
{
    assign(m_markEmailAsReadOnView, mark, &Preferences::markEmailAsReadOnViewChanged);
    m_settings.setBool(markEmailAsReadOnViewKey, mark);
}

void Preferences::setNewsletterAccountFilter(const std::optional<QUuid>& accountId)
{
    assign(m_newsletterAccountFilter, accountId, &Preferences::newsletterAccountFilterChanged);
    // Without a filter, an empty optional goes to the store in place of a text. An id is written
    // in the text form that readNewsletterAccountFilter() parses back.
    m_settings.setString(newsletterAccountFilterKey,
                         accountId ? std::optional<QString>(json::uuidText(*accountId)) : std::nullopt);
}

void Preferences::setAutomaticBackupsEnabled(bool enabled)
{
    assign(m_automaticBackupsEnabled, enabled, &Preferences::automaticBackupsEnabledChanged);
    m_settings.setBool(automaticBackupsEnabledKey, enabled);
}

void Preferences::setLastBackupDate(const std::optional<QDateTime>& date)
{
    assign(m_lastBackupDate, date, &Preferences::lastBackupDateChanged);
    // An empty date is passed on to the store as well, so clearing the property is not confined to
    // memory.
    m_settings.setDate(lastBackupDateKey, date);
}

} // namespace qm
