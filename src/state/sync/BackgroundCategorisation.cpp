#include "state/sync/BackgroundCategorisation.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancellationError.h"
#include "platform/HttpStatus.h"
#include "platform/PendingWork.h"
#include "platform/SystemStateMonitor.h"
#include "services/auth/AuthenticationError.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/CategorizationResult.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/LLMProvider.h"
#include "services/mail/EmailFetchError.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QPointer>
#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qsizetype categorisedSubjectLength = 30;
constexpr int gateEvery = 10;

bool isUncategorised(const Email& email)
{
    return !email.category || email.category->isEmpty();
}

QString remainingText(int remaining)
{
    return u"Categorizing: "_s + countText(remaining, u"email", u"emails") + u" remaining..."_s;
}

} // namespace

// What one batch keeps for all of its messages.
struct BackgroundCategorisation::Batch
{
    std::shared_ptr<LLMProvider> provider;
    LLMProviderType gateType = LLMProviderType::ollama;
    bool cloud = false;
    bool detailedLogging = false;
    std::shared_ptr<QSet<EmailKey>> failed;
    int categorised = 0;
    int errors = 0;
    // Answers written into memory, counted or not: the learning they taught
    // must be saved even when an authentication stop leaves the count at 0.
    int recorded = 0;
    // A write-back refused the account's sign-in: nothing more is asked.
    bool stopped = false;
    // Accounts whose sign-in a write-back of this batch proved: their next
    // write-backs run alongside the next model call.
    QSet<QUuid> proven;
    // Accounts whose provider limits their requests: their write-backs in
    // this batch stay pending.
    QSet<QUuid> limited;
    // The one write-back running alongside the model, if any.
    std::optional<QCoro::Task<Step>> writing;
    // Ends the batch and aborts its model call: cancelled when the object
    // goes, the batch's writing run is stopped or the program ends.
    CancelToken cancel;
    // Ends the write-backs with the batch; a rate limit is not waited out.
    CancelToken writeStop = CancelToken::withoutRetryWaits();
    CancelToken::Registration onDestroyed;
    CancelToken::Registration onStopped;
    CancelToken::Registration onProgramEnd;
    CancelToken::Registration onCancelled;
};

BackgroundCategorisation::BackgroundCategorisation(AppState& state, Services services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

BackgroundCategorisation::~BackgroundCategorisation()
{
    m_cancel.cancel();
}

bool BackgroundCategorisation::isMachineBusy(LLMProviderType type) const
{
    const SyncEngine* engine = m_services.engine ? m_services.engine() : nullptr;
    const BackgroundSyncConfig config = engine ? engine->config() : BackgroundSyncConfig();
    const std::optional<QString> ollamaURL =
        type == LLMProviderType::gemini ? std::nullopt : std::optional(m_state.preferences()->ollamaBaseURL());
    return m_services.monitor.getSyncBlockReason(ollamaURL, config.machineLimits()).has_value();
}

QList<EmailKey> BackgroundCategorisation::uncategorised(qsizetype limit, const QSet<EmailKey>& excluded) const
{
    QList<EmailKey> keys;
    for (const Email& email : m_state.mail()->emails()) {
        if (keys.size() >= limit)
            break;
        if (isUncategorised(email) && !excluded.contains(email.key()))
            keys.append(email.key());
    }
    return keys;
}

QCoro::Task<int> BackgroundCategorisation::performBackgroundCategorization(int maxEmails)
{
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    const int categorised = co_await runBatch(maxEmails, std::make_shared<QSet<EmailKey>>(), run.token());
    co_return categorised;
}

QCoro::Task<int> BackgroundCategorisation::categorizeAllUncategorizedEmails()
{
    const QPointer<BackgroundCategorisation> self(this);
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    const LLMProviderType type = m_state.preferences()->llmProviderType();
    const bool cloud = type == LLMProviderType::gemini;
    const int batchSize = cloud ? cloudBatchSize : localBatchSize;
    AppLogger::general().debug(u"Using adaptive batch size of %1 for %2 provider"_s, batchSize,
                               pub(cloud ? u"Cloud (Gemini)"_s : u"Local (Ollama)"_s));
    const CancelToken programEnd = PendingWork::token();
    const auto failed = std::make_shared<QSet<EmailKey>>();
    int batches = 0;
    int total = 0;
    int remaining = 0;
    while (batches < maxBatches) {
        ++batches;
        if (run.isStopped()) {
            AppLogger::general().info(
                u"Continuous categorization stopped after %1 emails: the store is being restored"_s, total);
            break;
        }
        if (isMachineBusy(type)) {
            if (total >= 1)
                AppLogger::general().info(
                    u"Continuous categorization paused after %1 emails: system resources constrained"_s, total);
            break;
        }
        remaining = int(uncategorised(std::numeric_limits<qsizetype>::max(), *failed).size());
        if (remaining == 0) {
            if (batches >= 2)
                AppLogger::general().info(u"Continuous categorization complete: %1 emails categorized in %2 batches"_s,
                                          total, batches - 1);
            break;
        }
        m_state.processing()->setBackgroundSyncStatus(remainingText(remaining));
        const int categorised = co_await runBatch(batchSize, failed, run.token());
        if (!self)
            co_return total;
        total += categorised;
        // The end of the program ends the work, whatever the batch did: the
        // rest waits for the next start.
        if (programEnd.isCancelled()) {
            AppLogger::general().info(u"Continuous categorization stopped after %1 emails: the program is ending"_s,
                                      total);
            break;
        }
        if (categorised == 0) {
            AppLogger::general().debug(u"Continuous categorization: no progress in batch %1, stopping"_s, batches);
            break;
        }
        remaining -= categorised;
        AppLogger::general().debug(u"Continuous categorization batch %1: %2 emails, %3 remaining"_s, batches,
                                   categorised, remaining);
    }
    if (batches >= maxBatches && remaining > 0)
        AppLogger::general().info(
            u"Continuous categorization paused after %1 batches (%2 emails), %3 remaining for next sync"_s, maxBatches,
            total, remaining);
    co_return total;
}

QCoro::Task<int> BackgroundCategorisation::retryPendingWriteBacks()
{
    const QPointer<BackgroundCategorisation> self(this);
    const WritingRuns::Run run = m_state.processing()->writingRuns().start();
    // The program's end stops the retries as a restore does: the writes it
    // cuts off stay pending, and no other account's start. A rate limit
    // ends the account's retries without a wait, so that the pass goes on.
    CancelToken stop = CancelToken::withoutRetryWaits();
    const CancelToken::Registration onStopped = run.token().forwardTo(stop);
    const CancelToken::Registration onProgramEnd = PendingWork::token().forwardTo(stop);
    int written = 0;
    const QList<EmailAccount> accounts = m_state.accounts()->accounts();
    QSet<QString> categories;
    for (const EmailCategory& category : m_state.preferences()->categories())
        categories.insert(category.name);
    for (const EmailAccount& account : accounts) {
        if (stop.isCancelled())
            break;
        const AccountUpdate onAccountUpdate = m_services.refreshTokens.keepRenewedAccount(*m_state.accounts());
        const DurableCategoryWriteBack::RetryResult result =
            co_await m_services.writeBack.retryPending(account, onAccountUpdate, stop, categories);
        if (!self)
            co_return written;
        written += result.written;
    }
    co_return written;
}

QCoro::Task<int> BackgroundCategorisation::runBatch(int maxEmails, std::shared_ptr<QSet<EmailKey>> failed,
                                                    CancelToken stop)
{
    const QPointer<BackgroundCategorisation> self(this);
    Preferences& preferences = *m_state.preferences();
    auto batch = std::make_shared<Batch>();
    batch->failed = std::move(failed);
    batch->onDestroyed = m_cancel.forwardTo(batch->cancel);
    batch->onStopped = stop.forwardTo(batch->cancel);
    batch->onProgramEnd = PendingWork::token().forwardTo(batch->cancel);
    batch->onCancelled = batch->cancel.forwardTo(batch->writeStop);
    if (batch->cancel.isCancelled())
        co_return 0;
    batch->gateType = preferences.llmProviderType();
    if (isMachineBusy(batch->gateType)) {
        AppLogger::general().debug(u"Background categorization deferred: system resources constrained"_s);
        co_return 0;
    }
    const QList<EmailKey> keys = uncategorised(qMax(0, maxEmails), *batch->failed);
    if (keys.isEmpty()) {
        AppLogger::general().debug(u"No uncategorized emails to process"_s);
        co_return 0;
    }
    AppLogger::general().info(u"Starting background categorization of %1 emails"_s, keys.size());
    batch->provider = preferences.currentLLMProvider();
    batch->cloud = batch->provider->providerType() == LLMProviderType::gemini;
    batch->detailedLogging = preferences.detailedLoggingEnabled();

    for (const EmailKey& key : keys) {
        if (batch->cancel.isCancelled())
            break;
        // A write-back still running counts as done, as it would have been
        // before the next message was asked.
        const int settled = batch->categorised + (batch->writing ? 1 : 0);
        if (settled > 0 && settled % gateEvery == 0 && isMachineBusy(batch->gateType)) {
            AppLogger::general().info(
                u"Background categorization paused: system resources became constrained after %1 emails"_s, settled);
            break;
        }
        const Step step = co_await categorise(batch, key);
        if (!self)
            co_return batch->categorised;
        if (step == Step::stop || batch->stopped)
            break;
    }
    co_await settleWriteBack(batch);
    if (!self)
        co_return batch->categorised;
    if (batch->recorded > 0)
        m_state.saveSettings();
    AppLogger::general().info(u"Background categorization complete: %1 categorized, %2 errors"_s, batch->categorised,
                              batch->errors);
    co_return batch->categorised;
}

QCoro::Task<BackgroundCategorisation::Step> BackgroundCategorisation::categorise(std::shared_ptr<Batch> batch,
                                                                                 EmailKey key)
{
    const QPointer<BackgroundCategorisation> self(this);
    MailState& mail = *m_state.mail();
    const qsizetype index = mail.indexOf(key.id, key.providerAccountId);
    if (index < 0 || !isUncategorised(mail.emails().at(index)))
        co_return Step::skipped;
    const Email email = mail.emails().at(index);

    Preferences& preferences = *m_state.preferences();
    const std::optional<EmailAccount> account = m_state.accounts()->account(email.providerAccountId);
    if (preferences.categories().isEmpty()) {
        AppLogger::general().error(u"Background categorization stopped: no categories defined"_s);
        co_return Step::stop;
    }
    GeminiQuotaService& quota = preferences.geminiQuota();
    if (batch->cloud && !quota.canMakeGeminiCall()) {
        AppLogger::general().error(u"Background categorization stopped: cloud LLM quota exceeded after %1 emails"_s,
                                   batch->categorised);
        co_return Step::stop;
    }

    CategorizationRequest request{email,
                                  preferences.categories(),
                                  preferences.categoryLearning(),
                                  preferences.actionLearning(),
                                  preferences.customInstructions(),
                                  account ? account->customInstructions : std::nullopt,
                                  batch->detailedLogging};
    std::optional<CategorizationResult> answer;
    QString failure;
    bool cancelled = false;
    try {
        answer = co_await batch->provider->categorizeEmail(std::move(request), batch->cancel);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
        cancelled = isCancellation(error);
    }
    if (!self)
        co_return Step::stop;
    if (!answer) {
        // Nothing was answered, so the month's quota must not pay for it.
        if (batch->cloud)
            quota.releaseGeminiQuota();
        // A call stopped on purpose is no failure of the model's.
        if (cancelled || batch->cancel.isCancelled())
            co_return Step::stop;
        ++batch->errors;
        batch->failed->insert(key);
        AppLogger::general().debug(u"Failed to categorize email %1: %2"_s, email.id, failure);
        co_return Step::failed;
    }

    // The previous write-back had this model call's time; one at a time
    // keeps each message's writes in the order they were decided. It ends
    // before this answer is stored, so that an answer after a refused
    // sign-in is not stored at all.
    co_await settleWriteBack(batch);
    if (!self || batch->stopped || batch->cancel.isCancelled())
        co_return Step::stop;

    Email recorded;
    if (!record(key, *answer, recorded))
        co_return Step::skipped;
    ++batch->recorded;
    const std::optional<qint64> revision = store(recorded, account.has_value());
    if (!account) {
        countCategorised(*batch, recorded);
        co_return Step::categorised;
    }
    const Step written = co_await startWriteBack(batch, recorded, *account, revision);
    co_return written;
}

QCoro::Task<BackgroundCategorisation::Step> BackgroundCategorisation::startWriteBack(std::shared_ptr<Batch> batch,
                                                                                     Email email, EmailAccount account,
                                                                                     std::optional<qint64> revision)
{
    const QPointer<BackgroundCategorisation> self(this);
    // Sending it would only meet the limit again.
    if (batch->limited.contains(account.id)) {
        AppLogger::general().debug(u"Category write-back of %1 left pending: %2 limits its requests"_s, email.id,
                                   pub(account.email));
        countCategorised(*batch, email);
        co_return Step::categorised;
    }
    const QUuid accountId = account.id;
    QCoro::Task<Step> writing = writeBackCounted(batch, std::move(email), std::move(account), revision);
    if (!batch->stopped && batch->proven.contains(accountId)) {
        batch->writing.emplace(std::move(writing));
        co_return Step::categorised;
    }
    const Step written = co_await std::move(writing);
    if (!self || written == Step::stop)
        co_return Step::stop;
    batch->proven.insert(accountId);
    co_return Step::categorised;
}

void BackgroundCategorisation::countCategorised(Batch& batch, const Email& email)
{
    ++batch.categorised;
    AppLogger::general().debug(u"Background categorized '%1' as '%2'"_s, email.subject.left(categorisedSubjectLength),
                               email.category.value_or(QString()));
}

QCoro::Task<BackgroundCategorisation::Step> BackgroundCategorisation::writeBackCounted(std::shared_ptr<Batch> batch,
                                                                                       Email email,
                                                                                       EmailAccount account,
                                                                                       std::optional<qint64> revision)
{
    const QUuid accountId = account.id;
    const Step written = co_await writeBack(email, std::move(account), revision, batch->writeStop);
    if (written == Step::stop) {
        batch->stopped = true;
        co_return written;
    }
    if (written == Step::limited)
        batch->limited.insert(accountId);
    countCategorised(*batch, email);
    co_return Step::categorised;
}

QCoro::Task<void> BackgroundCategorisation::settleWriteBack(std::shared_ptr<Batch> batch)
{
    if (!batch->writing)
        co_return;
    QCoro::Task<Step> writing = std::move(*batch->writing);
    batch->writing.reset();
    (void)co_await std::move(writing);
}

bool BackgroundCategorisation::record(const EmailKey& key, const CategorizationResult& answer, Email& recorded)
{
    MailState& mail = *m_state.mail();
    const qsizetype index = mail.indexOf(key.id, key.providerAccountId);
    // Deleted meanwhile, or the user chose a category while the model
    // thought: the user's state wins.
    if (index < 0 || !isUncategorised(mail.emails().at(index)))
        return false;
    recorded = mail.emails().at(index);
    recorded.category = answer.category;
    recorded.secondaryLabels = answer.secondaryLabels;
    mail.updateEmail(recorded);
    Preferences& preferences = *m_state.preferences();
    CategoryLearning learning = preferences.categoryLearning();
    learning.addExample(answer.category, recorded, false, CategoryLearning::learnedCap, m_services.clock.now());
    preferences.setCategoryLearning(learning);
    mail.cacheCategorizedEmail(recorded);
    return true;
}

std::optional<qint64> BackgroundCategorisation::store(const Email& email, bool writesBack)
{
    try {
        return m_services.writeBack.keep(email, writesBack,
                                         [this, &email] { m_services.database.updateCategory(email); });
    } catch (const std::exception& error) {
        AppLogger::general().debug(u"Failed to save categorized email to database: %1"_s, errorDescription(error));
        return std::nullopt;
    }
}

QCoro::Task<BackgroundCategorisation::Step> BackgroundCategorisation::writeBack(Email email, EmailAccount account,
                                                                                std::optional<qint64> revision,
                                                                                CancelToken stop)
{
    const QPointer<BackgroundCategorisation> self(this);
    const AccountUpdate onAccountUpdate = m_services.refreshTokens.keepRenewedAccount(*m_state.accounts());
    QString description;
    bool cutOff = false;
    bool limited = false;
    bool noNetwork = false;
    bool signInLost = false;
    try {
        co_await m_services.writeBack.applyRecorded(email, account, onAccountUpdate, revision, std::move(stop));
        co_return Step::categorised;
    } catch (const std::exception& failure) {
        description = errorDescription(failure);
        cutOff = isCancellation(failure);
        limited = EmailFetchError::hasCode(failure, HttpStatus::tooManyRequests);
        noNetwork = AuthenticationError::isNetworkUnavailable(failure);
        signInLost = !noNetwork && AuthenticationError::isAuthError(failure);
    }
    // Cut off by the batch's end (a quit among them): it stays pending, and
    // nothing failed.
    if (cutOff)
        co_return Step::categorised;
    if (limited) {
        AppLogger::general().info(
            u"Background categorization leaves the category write-backs of %1 pending: its provider limits its "
            u"requests for now"_s,
            pub(account.email));
        co_return Step::limited;
    }
    AppLogger::general().debug(u"Failed to apply category to provider for %1: %2"_s, email.id, description);
    if (noNetwork) {
        AppLogger::general().info(u"Background categorization skipped provider sync for %1: no network"_s,
                                  pub(account.email));
    } else if (signInLost) {
        AppLogger::general().info(u"Background categorization detected auth error for %1, triggering re-auth prompt"_s,
                                  pub(account.email));
        if (self)
            m_state.processing()->setPendingReauthAccount(account);
        co_return Step::stop;
    }
    co_return Step::categorised;
}

} // namespace qm
