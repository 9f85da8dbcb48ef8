#include "state/sync/EmailProcessor.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Logger.h"
#include "core/UuidText.h"
#include "models/CategoryLearning.h"
#include "models/ImportProgress.h"
#include "platform/CancellationError.h"
#include "platform/TaskGroup.h"
#include "services/llm/AdaptiveRateLimiter.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/GeminiError.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/LLMProvider.h"
#include "services/mail/EmailFetchService.h"
#include "services/phishing/PhishingDetectionService.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "services/sync/FetchedMailSaver.h"
#include "services/sync/MailboxAgreement.h"
#include "state/SelectionState.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessorError.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

// The state of one pass, shared by its steps and paths.
struct EmailProcessor::Work
{
    Pass pass;
    // The working account: every refreshed copy replaces it.
    EmailAccount account;
    bool detailedLogging = false;
    qsizetype fetchedCount = 0;
    std::optional<QDateTime> oldestFetched;
    // The reused messages, then every handled one.
    QList<Email> results;
    // Messages whose model call failed; they stay uncategorised so that the
    // next run asks again.
    qsizetype failed = 0;
    // Listed messages that could not be downloaded.
    qsizetype leftOut = 0;
};

struct EmailProcessor::Categorized
{
    qsizetype position = 0;
    Email email;
    bool categorized = false;
};

namespace {

constexpr qint64 maxLearnedExamples = 10;

Error processError(const QString& message)
{
    return Error(u"ProcessError"_s, -1, message);
}

bool hasCategory(const Email& email)
{
    return email.category && !email.category->isEmpty();
}

// A cached copy lends the fetched one only what was decided here; read and
// inbox state are the provider's and come from the fetch. A cached copy
// without a category decided none, so the provider's stays.
Email withLocalDecisions(Email fetched, const Email& cached)
{
    if (hasCategory(cached)) {
        fetched.category = cached.category;
        fetched.secondaryLabels = cached.secondaryLabels;
    }
    fetched.customLabelIds = cached.customLabelIds;
    fetched.aiSummary = cached.aiSummary;
    if (!cached.phishingSignals.isEmpty()) {
        fetched.phishingSignals = cached.phishingSignals;
        fetched.phishingRisk = cached.phishingRisk;
        fetched.phishingLLMReason = cached.phishingLLMReason;
    }
    return fetched;
}

} // namespace

EmailProcessor::EmailProcessor(const Dependencies& dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(dependencies)
{
}

EmailProcessor::~EmailProcessor() = default;

QCoro::Task<QList<Email>> EmailProcessor::processEmails(Pass pass)
{
    if (m_passRunning)
        throw processError(u"Email processing is already running."_s);
    m_passRunning = true;
    struct PassGuard
    {
        bool& running;
        ~PassGuard() { running = false; }
    } guard{m_passRunning};

    auto work = std::make_shared<Work>();
    work->account = pass.account;
    work->pass = std::move(pass);
    QList<Email> results = co_await runPass(work);
    co_return results;
}

void EmailProcessor::cancelProcessing()
{
    AppLogger::general().info(u"Cancelling email processing"_s);
    m_currentRun.cancel();
    setIsProcessing(false);
    if (m_statusMessage != u"Processing cancelled"_s) {
        m_statusMessage = u"Processing cancelled"_s;
        Q_EMIT statusMessageChanged();
    }
}

QCoro::Task<QList<Email>> EmailProcessor::runPass(std::shared_ptr<Work> work)
{
    const Pass& pass = work->pass;
    work->detailedLogging = m_dependencies.preferences.detailedLoggingEnabled();
    setIsProcessing(true);
    updateProgress(0, u"Starting email processing..."_s);
    setProcessedEmails({});

    pass.cancel.throwIfCancelled();
    const QString providerName = enumToString(work->account.provider);
    updateProgress(0.05, u"Fetching emails from %1..."_s.arg(providerName));
    const FetchProgress fetchProgress = [this](double fraction, const QString& status) {
        updateProgress(fraction * 0.3, status);
    };
    const AccountUpdate accountUpdate = [work](const EmailAccount& account) {
        work->account = account;
        if (work->pass.onAccountUpdate)
            work->pass.onAccountUpdate(account);
    };
    const QHash<QString, QString> before =
        MailboxAgreement::beforeListing(m_dependencies.database, work->account.id, pass.startDate, pass.endDate);
    FetchedEmails fetched = co_await m_dependencies.mail.fetchEmails(work->account, pass.startDate, pass.endDate,
                                                                     pass.maxEmails, work->detailedLogging,
                                                                     fetchProgress, accountUpdate, pass.cancel);
    work->leftOut = fetched.leftOutIds.size();
    const MailboxAgreement::Agreement agreement = MailboxAgreement::settle(
        m_dependencies.database, fetched.emails, before, pass.categories, json::uuidText(work->account.id));
    // A message the store has decided is not asked about again, and what
    // the store holds stands over an older cached copy.
    QList<Email> emails = MailboxAgreement::withStoredDecisions(std::move(fetched.emails), agreement);
    // What earlier passes left pending, before this one writes anything.
    QSet<QString> categories;
    for (const EmailCategory& category : pass.categories)
        categories.insert(category.name);
    co_await m_dependencies.writeBack.retryPending(work->account, accountUpdate, pass.cancel, categories);
    work->fetchedCount = emails.size();
    for (const Email& email : std::as_const(emails)) {
        if (!work->oldestFetched || email.receivedDate < *work->oldestFetched)
            work->oldestFetched = email.receivedDate;
    }

    pass.cancel.throwIfCancelled();
    if (!pass.excludedEmailIds.isEmpty()) {
        const auto excluded = [&pass](const Email& email) { return pass.excludedEmailIds.contains(email.key()); };
        const qsizetype count = std::count_if(emails.cbegin(), emails.cend(), excluded);
        if (count > 0) {
            AppLogger::email().info(u"Filtering out %1 excluded emails (archived/deleted)"_s, count);
            emails.removeIf(excluded);
        }
    }

    if (m_dependencies.preferences.phishingDetectionEnabled()) {
        for (Email& email : emails) {
            if (!email.phishingSignals.isEmpty())
                continue;
            const PhishingDetectionService::Analysis analysis = PhishingDetectionService::analyzeEmail(email);
            email.phishingSignals = analysis.signals;
            email.phishingRisk = analysis.risk;
        }
        const qsizetype flagged = std::count_if(emails.cbegin(), emails.cend(), [](const Email& email) {
            return email.phishingRisk != PhishingRisk::none;
        });
        if (flagged > 0)
            AppLogger::email().info(u"Phishing heuristics flagged %1/%2 emails"_s, flagged, emails.size());
    }

    QList<Email> reused;
    const QList<Email> toCategorize = splitOffReused(*work, emails, reused);
    reused = MailboxAgreement::withStoredDecisions(std::move(reused), agreement);
    if (reused.isEmpty()) {
        updateProgress(0.3, u"Fetched "_s + countText(emails.size(), u"email", u"emails") + u" (categorizing all)"_s);
    } else {
        AppLogger::email().info(u"Reusing %1 cached emails, categorizing %2"_s, reused.size(), toCategorize.size());
        updateProgress(0.3, u"Fetched "_s + countText(emails.size(), u"email", u"emails") + u" ("_s
                                + numberText(reused.size()) + u" cached, "_s + numberText(toCategorize.size())
                                + u" to categorize)"_s);
    }

    if (pass.categories.isEmpty())
        throw processError(u"No categories defined. Please add categories in Settings first."_s);

    pass.cancel.throwIfCancelled();
    LLMProvider& provider = *pass.llmProvider;
    updateProgress(0.32, u"Checking %1 connection..."_s.arg(provider.name()));
    const bool available = co_await provider.checkStatus(pass.cancel);
    if (!available)
        throw EmailProcessorError(
            EmailProcessorError::Code::providerNotAvailable,
            u"%1 is not available. Please check your configuration and try again."_s.arg(provider.name()));

    pass.cancel.throwIfCancelled();
    updateProgress(0.35, u"%1 connected"_s.arg(provider.name()));

    if (toCategorize.isEmpty()) {
        AppLogger::email().info(u"No new emails to categorize, returning %1 cached emails"_s, reused.size());
        // The window was fetched whole: an empty or already sorted week is
        // imported too, or the next chunk of a history import would be this
        // one again for ever.
        if (saveToStore(reused))
            recordImport(*work);
        setIsProcessing(false);
        co_return reused;
    }

    work->results = reused;
    std::exception_ptr pathFailure;
    try {
        if (provider.providerType() == LLMProviderType::ollama)
            co_await categorizeSequentially(work, toCategorize);
        else
            co_await categorizeWithAdaptiveConcurrency(work, toCategorize);
    } catch (...) {
        pathFailure = std::current_exception();
    }
    if (pathFailure) {
        (void)saveToStore(work->results);
        std::rethrow_exception(pathFailure);
    }

    updateProgress(0.95, u"Saving to database..."_s);
    // A window whose mail is not in the store does not count as imported.
    if (saveToStore(work->results))
        recordImport(*work);
    finishPass(*work);
    co_return work->results;
}

QList<Email> EmailProcessor::splitOffReused(const Work& work, QList<Email> emails, QList<Email>& reused) const
{
    QList<Email> toCategorize;
    const EmailsByKey& cache = work.pass.categorizedEmailsCache;
    for (Email& email : emails) {
        const auto found = cache.constFind(EmailKey{email.id, work.account.id});
        const Email* cached = found == cache.cend() ? nullptr : &*found;
        // A reload caches every loaded message, also one whose model call
        // failed: only a cached category makes a message done.
        if (cached && hasCategory(*cached)) {
            reused.append(withLocalDecisions(std::move(email), *cached));
            continue;
        }
        if (cached)
            email = withLocalDecisions(std::move(email), *cached);
        if (hasCategory(email)) {
            AppLogger::email().debug(u"Email '%1' already has category from provider: %2"_s, email.subject,
                                     *email.category);
            reused.append(std::move(email));
        } else {
            toCategorize.append(std::move(email));
        }
    }
    return toCategorize;
}

QCoro::Task<void> EmailProcessor::categorizeSequentially(std::shared_ptr<Work> work, QList<Email> emails)
{
    const qsizetype total = emails.size();
    LLMProvider& provider = *work->pass.llmProvider;
    for (qsizetype index = 0; index < total; ++index) {
        work->pass.cancel.throwIfCancelled();
        Email email = emails.at(index);
        updateProgress(0.35 + 0.6 * double(index) / double(total),
                       u"Categorizing email %1/%2: %3"_s.arg(index + 1).arg(total).arg(email.subject));

        CategorizationRequest request{email,
                                      work->pass.categories,
                                      *work->pass.learning,
                                      m_dependencies.preferences.actionLearning(),
                                      work->pass.customInstructions,
                                      work->account.customInstructions,
                                      work->detailedLogging};
        std::optional<CategorizationResult> result;
        bool cancelled = false;
        try {
            result = co_await provider.categorizeEmail(std::move(request), work->pass.cancel);
        } catch (const std::exception& failure) {
            // A call stopped on purpose (a cancel, the program's end) is no
            // failure of the model's.
            cancelled = isCancellation(failure) || work->pass.cancel.isCancelled();
            if (!cancelled) {
                const QString description = errorDescription(failure);
                AppLogger::llm().error(u"Failed to categorize email %1: %2"_s, email.id, description);
                if (description.contains(u"timed out"_s) || description.contains(u"timeout"_s))
                    AppLogger::llm().error(
                        u"⚠️  LLM request timeout - consider using a faster model. Set to 'llama3.2:8b-instruct' in Settings for better performance."_s);
            }
        }
        if (cancelled)
            throw CancellationError();
        if (!result) {
            ++work->failed;
            work->results.append(email);
            continue;
        }

        email.category = result->category;
        email.secondaryLabels = result->secondaryLabels;
        createTaskIfDue(email, result->category, result->actionRequired, result->actionSummary);
        work->pass.learning->addExample(result->category, email, false, maxLearnedExamples, m_dependencies.clock.now());
        const std::optional<QString> writeBackFailure = co_await writeBack(work, email);
        if (writeBackFailure)
            AppLogger::llm().error(
                u"Failed to apply category to provider for '%1': %2. Category '%3' preserved locally."_s,
                email.subject.left(30), *writeBackFailure, result->category);
        work->results.append(email);
        setProcessedEmails(work->results);
        if (work->pass.onEmailProcessed)
            work->pass.onEmailProcessed(email);
    }
    setProcessedEmails(work->results);
    // The last message's write-back a cancel cut off ends the pass as cut
    // off, as its model call would have.
    work->pass.cancel.throwIfCancelled();
}

QCoro::Task<void> EmailProcessor::categorizeWithAdaptiveConcurrency(std::shared_ptr<Work> work, QList<Email> emails)
{
    LLMProvider& provider = *work->pass.llmProvider;
    AdaptiveRateLimiter limiter(provider.name().toLower(), m_dependencies.settings, provider.requestsPerMinuteLimit());
    const qsizetype total = emails.size();
    updateProgress(0.35, u"Starting parallel categorization of "_s + countText(total, u"email", u"emails") + u"..."_s);
    AppLogger::llm().info(u"🚀 Starting adaptive parallel processing (%1 concurrent)"_s, limiter.currentConcurrency());

    QList<Email> queue = std::move(emails);
    qsizetype processed = 0;
    while (!queue.isEmpty()) {
        work->pass.cancel.throwIfCancelled();
        const int concurrency = limiter.currentConcurrency();
        const QList<Email> batch = queue.first(std::min<qsizetype>(concurrency, queue.size()));
        queue.remove(0, batch.size());
        AppLogger::llm().debug(u"Processing batch of %1 emails (concurrency: %2)"_s, batch.size(), concurrency);

        const qint64 rateLimitedBefore = provider.rateLimitedReplies();
        TaskGroup<Categorized> group;
        CancelToken children = group.cancelToken();
        const CancelToken::Registration followRun = work->pass.cancel.forwardTo(children);
        const CategoryLearning learning = *work->pass.learning;
        for (qsizetype position = 0; position < batch.size(); ++position)
            group.add(categorizeInBatch(work, position, batch.at(position), learning, children));

        QList<Categorized> finished;
        std::exception_ptr refusal;
        for (;;) {
            std::optional<Categorized> next;
            try {
                next = co_await group.next();
            } catch (...) {
                if (!refusal) {
                    refusal = std::current_exception();
                    group.cancelAll();
                }
                continue;
            }
            if (!next)
                break;
            finished.append(std::move(*next));
        }

        // A refused reservation ends the pass, but only after what the
        // batch already decided has been written back and listed.
        qsizetype successes = 0;
        for (const Categorized& outcome : std::as_const(finished)) {
            if (!outcome.categorized) {
                ++work->failed;
            } else if (hasCategory(outcome.email)) {
                const std::optional<QString> writeBackFailure = co_await writeBack(work, outcome.email);
                if (writeBackFailure) {
                    AppLogger::llm().error(u"Failed to apply category to provider: %1"_s, *writeBackFailure);
                } else {
                    work->pass.learning->addExample(*outcome.email.category, outcome.email, false, maxLearnedExamples,
                                                    m_dependencies.clock.now());
                    ++successes;
                }
            }
            work->results.append(outcome.email);
            if (work->pass.onEmailProcessed)
                work->pass.onEmailProcessed(outcome.email);
        }
        processed += finished.size();
        // A rate-limited batch must shrink the parallelism even though the
        // client waited the limit out and most calls succeeded.
        if (provider.rateLimitedReplies() > rateLimitedBefore)
            limiter.record429();
        else if (successes > 0)
            limiter.recordSuccess();

        updateProgress(
            0.35 + double(processed) / double(total) * 0.6,
            u"Categorized %1/%2 (⚡%3 concurrent)"_s.arg(processed).arg(total).arg(limiter.currentConcurrency()));
        setProcessedEmails(work->results);
        if (refusal)
            std::rethrow_exception(refusal);
    }
    // The last batch's calls a cancel cut off are not failures to report.
    work->pass.cancel.throwIfCancelled();
    AppLogger::llm().info(u"✅ Parallel categorization complete: %1 emails at %2 concurrency"_s, processed,
                          limiter.getStats().currentConcurrency);
}

QCoro::Task<EmailProcessor::Categorized> EmailProcessor::categorizeInBatch(std::shared_ptr<Work> work,
                                                                           qsizetype position, Email email,
                                                                           CategoryLearning learning,
                                                                           CancelToken cancel)
{
    GeminiQuotaService& quota = m_dependencies.preferences.geminiQuota();
    if (!quota.canMakeGeminiCall())
        throw EmailProcessorError(EmailProcessorError::Code::geminiQuotaExceeded);

    CategorizationRequest request{email,
                                  work->pass.categories,
                                  std::move(learning),
                                  m_dependencies.preferences.actionLearning(),
                                  work->pass.customInstructions,
                                  work->account.customInstructions,
                                  work->detailedLogging};
    std::optional<CategorizationResult> result;
    try {
        result = co_await work->pass.llmProvider->categorizeEmail(std::move(request), cancel);
    } catch (const GeminiError& failure) {
        AppLogger::llm().error(u"Categorization error: %1"_s, failure.message());
    } catch (const std::exception& failure) {
        // A call stopped on purpose is no failure of the model's.
        if (!isCancellation(failure) && !cancel.isCancelled())
            AppLogger::llm().error(u"Unexpected error: %1"_s, errorDescription(failure));
    }
    if (!result) {
        quota.releaseGeminiQuota();
        co_return Categorized{position, std::move(email), false};
    }

    email.category = result->category;
    email.secondaryLabels = result->secondaryLabels;
    createTaskIfDue(email, result->category, result->actionRequired, result->actionSummary);
    co_return Categorized{position, std::move(email), true};
}

QCoro::Task<std::optional<QString>> EmailProcessor::writeBack(std::shared_ptr<Work> work, Email email)
{
    // The refreshed copy becomes the working account only once the write
    // succeeded; the caller hears of it at once either way.
    auto refreshed = std::make_shared<std::optional<EmailAccount>>();
    const AccountUpdate accountUpdate = [work, refreshed](const EmailAccount& account) {
        *refreshed = account;
        if (work->pass.onAccountUpdate)
            work->pass.onAccountUpdate(account);
    };
    const QString category = *email.category;
    const EmailAccount account = work->account;
    std::exception_ptr failure;
    try {
        co_await m_dependencies.writeBack.applyCategory(email, category, account, accountUpdate, work->pass.cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cut off by the pass's end (a cancel, the program's end): the write
        // stays pending, and nothing failed.
        if (work->pass.cancel.isCancelled())
            co_return std::nullopt;
        const QString description = errorDescription(failure);
        co_return description;
    }
    if (*refreshed)
        work->account = **refreshed;
    co_return std::nullopt;
}

void EmailProcessor::createTaskIfDue(const Email& email, const QString& category, bool actionRequired,
                                     const std::optional<QString>& actionSummary)
{
    std::optional<QString> summary;
    if (actionRequired)
        summary = actionSummary;
    else if (category.toLower() == u"tasks"_s)
        summary = u"Email categorized as actionable task"_s;
    else
        return;
    AppLogger::llm().info(u"Task creation triggered for email: %1, actionRequired: %2, category: %3, summary: %4"_s,
                          email.subject.left(50), actionRequired ? u"true"_s : u"false"_s, category,
                          summary.value_or(u"none"_s));
    try {
        (void)m_dependencies.taskService.createTask(email, false, true, summary, m_dependencies.tasks);
    } catch (const std::exception& failure) {
        AppLogger::general().error(u"Failed to create task for email %1: %2"_s, email.id, errorDescription(failure));
    }
}

bool EmailProcessor::saveToStore(const QList<Email>& emails)
{
    if (emails.isEmpty())
        return true;
    const FetchedMailSaver::Outcome saved =
        FetchedMailSaver::saveChunk(m_dependencies.database, emails, u"Failed to save email %1 to database: %2"_s);
    if (saved.error) {
        AppLogger::email().error(u"Failed to save emails to database: %1"_s, *saved.error);
        return false;
    }
    AppLogger::email().info(u"Saved %1 emails to database"_s, saved.saved);
    return true;
}

void EmailProcessor::recordImport(const Work& work)
{
    // A fetch cut off at the cap has not seen the older part of the window.
    const bool capped = work.fetchedCount >= work.pass.maxEmails && work.oldestFetched;
    const QDateTime from = capped ? *work.oldestFetched : work.pass.startDate;
    ImportProgress progress = m_dependencies.preferences.getImportProgress(work.account.id);
    progress.recordImport(from, work.pass.endDate, m_dependencies.timeZone);
    m_dependencies.preferences.updateImportProgress(progress);
    // A range the user set by hand is what every sync fetches until they
    // change it, whichever account's import it serves; otherwise the next
    // sync goes on from where this one ended.
    if (progress.smartImportEnabled && !m_dependencies.selection.isWindowSetByHand()) {
        m_dependencies.selection.setStartDate(work.pass.endDate);
        m_dependencies.selection.setEndDate(m_dependencies.clock.now());
    }
    AppLogger::email().info(u"Recorded import progress for account: %1"_s, work.account.email);
}

void EmailProcessor::finishPass(const Work& work)
{
    updateProgress(0.98, u"Finalizing..."_s);
    QString status = u"Processing complete! Categorized "_s + countText(work.results.size(), u"email", u"emails");
    if (work.failed > 0)
        status += u" ("_s + numberText(work.failed) + u" failed)"_s;
    if (work.leftOut > 0)
        status += u" ("_s + countText(work.leftOut, u"email", u"emails") + u" could not be downloaded)"_s;
    updateProgress(1.0, status);
    setIsProcessing(false);
}

void EmailProcessor::setIsProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    Q_EMIT isProcessingChanged();
}

void EmailProcessor::updateProgress(double progress, const QString& status)
{
    const bool progressMoved = !qFuzzyCompare(m_progress + 1, progress + 1);
    const bool statusMoved = m_statusMessage != status;
    m_progress = progress;
    m_statusMessage = status;
    if (progressMoved)
        Q_EMIT progressChanged();
    if (statusMoved)
        Q_EMIT statusMessageChanged();
}

void EmailProcessor::setProcessedEmails(const QList<Email>& emails)
{
    m_processedEmails = emails;
    Q_EMIT processedEmailsChanged();
}

} // namespace qm
