#include "state/sync/BackgroundReassessment.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancellationError.h"
#include "platform/HttpStatus.h"
#include "platform/PendingWork.h"
#include "services/auth/AuthenticationError.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/LLMProvider.h"
#include "services/mail/EmailFetchError.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qsizetype shownSubjectLength = 40;
constexpr qsizetype reassessedSubjectLength = 30;

const QString quotaMessage = u"Quota exceeded. Switch to Ollama or increase quota in Settings."_s;

} // namespace

// What one run works through and has done so far.
struct BackgroundReassessment::Run
{
    CancelToken cancel;
    // The queue as the run found it: everything it is to process.
    QSet<EmailKey> keys;
    std::shared_ptr<LLMProvider> provider;
    bool cloud = false;
    bool detailedLogging = false;
    qint64 processed = 0;
    qint64 saved = 0;
};

BackgroundReassessment::BackgroundReassessment(Parts parts, Services services, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_services(std::move(services))
{
}

BackgroundReassessment::~BackgroundReassessment()
{
    if (m_currentRun)
        m_currentRun->cancel();
}

int BackgroundReassessment::startBackgroundReassessment(const QList<EmailKey>& keys)
{
    ProcessingState& processing = m_parts.processing;
    QSet<EmailKey> added;
    for (const EmailKey& key : keys) {
        if (!processing.emailsBeingReassessed().contains(key))
            added.insert(key);
    }
    if (added.isEmpty()) {
        AppLogger::llm().info(u"All selected emails are already being reassessed"_s);
        return 0;
    }
    if (m_currentRun) {
        m_currentRun->cancel();
        AppLogger::llm().info(u"Cancelled existing reassessment task to start new batch"_s);
    }
    // Read after the cancel: the run it stopped may have touched the queue.
    const QSet<EmailKey> queue = processing.emailsBeingReassessed() | added;
    processing.setEmailsBeingReassessed(queue);
    processing.setReassessmentProgress(ProcessingState::ReassessmentProgress{0, int(queue.size())});
    processing.setReassessmentMessage(u"Starting AI reassessment..."_s);

    const CancelToken run;
    m_currentRun = run;
    QTimer::singleShot(0, this, [this, run] { (void)performBackgroundReassessment(run); });
    return int(added.size());
}

QCoro::Task<void> BackgroundReassessment::performBackgroundReassessment(CancelToken cancel)
{
    const QPointer<BackgroundReassessment> self(this);
    const WritingRuns::Run writing = m_parts.processing.writingRuns().start();
    const CancelToken::Registration onStopped = writing.token().forwardTo(cancel);
    // The program's end stops the run as a cancel does.
    const CancelToken::Registration onProgramEnd = PendingWork::token().forwardTo(cancel);
    auto run = std::make_shared<Run>();
    run->cancel = cancel;
    bool quotaRefused = false;
    try {
        if (!cancel.isCancelled())
            quotaRefused = co_await processQueue(run);
    } catch (const std::exception& failure) {
        AppLogger::llm().error(u"Background reassessment failed: %1"_s, errorDescription(failure));
    }
    if (!self)
        co_return;
    if (cancel.isCancelled()) {
        AppLogger::llm().info(u"Reassessment task cancelled, stopping processing"_s);
        // The rows and the cache are saved already; the learning must not
        // wait for a run that may never end by itself.
        if (run->processed > 0)
            m_parts.preferences.saveSettings();
    } else {
        finishRun(*run, quotaRefused);
    }
    endRun(cancel);
}

QCoro::Task<bool> BackgroundReassessment::processQueue(std::shared_ptr<Run> run)
{
    const QPointer<BackgroundReassessment> self(this);
    run->keys = m_parts.processing.emailsBeingReassessed();
    run->provider = m_parts.preferences.currentLLMProvider();
    run->cloud = run->provider->providerType() == LLMProviderType::gemini;
    run->detailedLogging = m_parts.preferences.detailedLoggingEnabled();
    QList<Email> selected;
    for (const Email& email : m_parts.mail.emails()) {
        if (run->keys.contains(email.key()))
            selected.append(email);
    }
    AppLogger::llm().info(u"Starting background reassessment of %1 emails using %2"_s, selected.size(),
                          pub(run->provider->name()));
    for (const Email& email : std::as_const(selected)) {
        if (run->cancel.isCancelled())
            co_return false;
        const Outcome outcome = co_await reassess(run, email);
        if (!self)
            co_return false;
        if (outcome == Outcome::quotaRefused)
            co_return true;
        if (outcome == Outcome::cancelled)
            co_return false;
    }
    co_return false;
}

QCoro::Task<BackgroundReassessment::Outcome> BackgroundReassessment::reassess(std::shared_ptr<Run> run, Email email)
{
    const QPointer<BackgroundReassessment> self(this);
    ProcessingState& processing = m_parts.processing;
    const EmailKey key = email.key();
    if (!processing.emailsBeingReassessed().contains(key)) {
        AppLogger::llm().info(u"Skipping email %1 - removed from reassessment queue"_s, email.id);
        co_return Outcome::skipped;
    }
    processing.setReassessmentMessage(u"Reassessing: "_s + email.subject.left(shownSubjectLength) + u"..."_s);

    Preferences& preferences = m_parts.preferences;
    GeminiQuotaService& quota = preferences.geminiQuota();
    if (run->cloud && !quota.canMakeGeminiCall()) {
        AppLogger::llm().error(u"Cloud LLM quota exceeded during reassessment"_s);
        processing.setReassessmentMessage(quotaMessage);
        co_return Outcome::quotaRefused;
    }

    const std::optional<EmailAccount> account = m_parts.accounts.account(email.providerAccountId);
    CategorizationRequest request{email,
                                  preferences.categories(),
                                  preferences.categoryLearning(),
                                  preferences.actionLearning(),
                                  preferences.customInstructions(),
                                  account ? account->customInstructions : std::nullopt,
                                  run->detailedLogging};
    std::optional<CategorizationResult> result;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        result = co_await run->provider->categorizeEmail(std::move(request), run->cancel);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        cancelled = isCancellation(error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::cancelled;
    if (failure) {
        // The call was not answered, so it must not use up the month's quota.
        if (run->cloud)
            quota.releaseGeminiQuota();
        // A call stopped on purpose is no failure of the model's.
        if (cancelled || run->cancel.isCancelled())
            co_return Outcome::cancelled;
        AppLogger::llm().error(u"Failed to reassess email %1: %2"_s, email.id, errorDescription(failure));
        ++run->processed;
        finishMessage(*run, key);
        co_return Outcome::processed;
    }

    Email answered = email;
    answered.category = result->category;
    answered.secondaryLabels = result->secondaryLabels;
    std::optional<qint64> revision;
    if (keepAnswer(answered, account.has_value(), revision))
        ++run->saved;
    if (account) {
        co_await writeBack(answered, *account, revision, run->cancel);
        if (!self)
            co_return Outcome::cancelled;
    }
    AppLogger::llm().info(u"Reassessed '%1': %2 → %3"_s, email.subject.left(reassessedSubjectLength),
                          email.category.value_or(u"none"_s), result->category);
    ++run->processed;
    finishMessage(*run, key);
    co_return Outcome::processed;
}

bool BackgroundReassessment::keepAnswer(const Email& answered, bool writesBack, std::optional<qint64>& revision)
{
    MailState& mail = m_parts.mail;
    const qsizetype index = mail.indexOf(answered.id, answered.providerAccountId);
    if (index >= 0) {
        Email loaded = mail.emails().at(index);
        loaded.category = answered.category;
        loaded.secondaryLabels = answered.secondaryLabels;
        mail.updateEmail(loaded);
        CategoryLearning learning = m_parts.preferences.categoryLearning();
        learning.addExample(*loaded.category, loaded, false, CategoryLearning::learnedCap, m_services.clock.now());
        m_parts.preferences.setCategoryLearning(learning);
        mail.cacheCategorizedEmail(loaded);
    }
    bool stored = false;
    try {
        revision = m_services.writeBack.keep(answered, writesBack, [this, &answered, &stored] {
            stored = m_services.database.updateCategory(answered);
        });
        return stored;
    } catch (const std::exception& failure) {
        AppLogger::general().error(u"Failed to save reassessed emails to database: %1"_s, errorDescription(failure));
        return false;
    }
}

QCoro::Task<void> BackgroundReassessment::writeBack(Email email, EmailAccount account, std::optional<qint64> revision,
                                                    CancelToken stop)
{
    const QPointer<BackgroundReassessment> self(this);
    const AccountUpdate onAccountUpdate = m_services.refreshTokens.keepRenewedAccount(m_parts.accounts);
    // A rate limit is not waited out: the write stays pending for a later
    // pass, and the run goes on.
    const CancelToken writeStop = CancelToken::withoutRetryWaits();
    const CancelToken::Registration onStopped = stop.forwardTo(writeStop);
    QString description;
    bool cutOff = false;
    bool limited = false;
    bool noNetwork = false;
    bool signInLost = false;
    try {
        co_await m_services.writeBack.applyRecorded(email, account, onAccountUpdate, revision, writeStop);
        co_return;
    } catch (const std::exception& failure) {
        description = errorDescription(failure);
        cutOff = isCancellation(failure);
        limited = EmailFetchError::hasCode(failure, HttpStatus::tooManyRequests);
        noNetwork = AuthenticationError::isNetworkUnavailable(failure);
        signInLost = !noNetwork && AuthenticationError::isAuthError(failure);
    }
    // Cut off by the run's end (a quit among them): it stays pending, and
    // nothing failed.
    if (cutOff)
        co_return;
    if (limited) {
        AppLogger::email().info(
            u"Reassess leaves the category write-back of %1 pending: its provider limits its requests for now"_s,
            email.id);
        co_return;
    }
    AppLogger::email().error(u"Failed to apply category to provider for %1: %2"_s, email.id, description);
    if (noNetwork) {
        AppLogger::general().info(u"Reassess skipped provider sync for %1: no network"_s, pub(account.email));
    } else if (signInLost) {
        AppLogger::general().info(u"Reassess detected auth error for %1, triggering re-auth prompt"_s,
                                  pub(account.email));
        if (self)
            m_parts.processing.setPendingReauthAccount(account);
    }
}

void BackgroundReassessment::finishMessage(Run& run, const EmailKey& key)
{
    ProcessingState& processing = m_parts.processing;
    QSet<EmailKey> queue = processing.emailsBeingReassessed();
    queue.remove(key);
    processing.setEmailsBeingReassessed(queue);
    // A batch that replaced this run owns the progress now.
    if (run.cancel.isCancelled())
        return;
    if (queue.isEmpty())
        processing.setReassessmentProgress(std::nullopt);
    else
        processing.setReassessmentProgress(
            ProcessingState::ReassessmentProgress{int(run.processed), int(run.processed + queue.size())});
}

void BackgroundReassessment::finishRun(const Run& run, bool quotaRefused)
{
    ProcessingState& processing = m_parts.processing;
    processing.setReassessmentProgress(std::nullopt);
    // The quota text explains why the rest was left alone; the next batch
    // replaces it.
    if (!quotaRefused)
        processing.setReassessmentMessage(QString());
    // What this run left (a refused reservation, a message no longer loaded)
    // would otherwise wait for a batch that may never come.
    processing.setEmailsBeingReassessed(processing.emailsBeingReassessed() - run.keys);
    m_parts.preferences.saveSettings();
    AppLogger::general().info(u"Saved %1 reassessed emails to database"_s, run.saved);
    AppLogger::llm().info(u"Background reassessment complete: %1 emails processed"_s, run.processed);
}

void BackgroundReassessment::endRun(const CancelToken& cancel)
{
    if (m_currentRun && *m_currentRun == cancel)
        m_currentRun.reset();
    Q_EMIT runEnded();
}

} // namespace qm
