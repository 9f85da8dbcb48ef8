#include "state/sync/ManualSyncRun.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "models/CategoryLearning.h"
#include "platform/CancellationError.h"
#include "platform/PendingWork.h"
#include "services/auth/AuthenticationError.h"
#include "services/llm/LLMProvider.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessorError.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString noCategoriesMessage = u"No categories defined. Please add categories in Settings first."_s;

// A cancel of the user's, or the program's end: a request it aborted is
// one too.
bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return qm::isCancellation(error);
    } catch (...) {
        return false;
    }
}

bool isProcessorError(const std::exception_ptr& failure, EmailProcessorError::Code code)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EmailProcessorError& error) {
        return error.code() == code;
    } catch (...) {
        return false;
    }
}

bool isQuotaExceeded(const std::exception_ptr& failure)
{
    return isProcessorError(failure, EmailProcessorError::Code::geminiQuotaExceeded);
}

qsizetype uncategorisedCount(const QList<Email>& emails)
{
    return std::count_if(emails.cbegin(), emails.cend(),
                         [](const Email& email) { return !email.category || email.category->isEmpty(); });
}

} // namespace

// What one run keeps from its start to its end.
struct ManualSyncRun::Run
{
    QList<EmailAccount> accounts;
    // Read once: a completed pass moves the state's window forward, and a
    // later account must not lose the mail of the window the user chose.
    QDateTime startDate;
    QDateTime endDate;
    // Each account's own window, when the run was given them.
    std::optional<FetchWindows> windows;
    std::shared_ptr<CategoryLearning> learning;
    QList<Email> results;
    CancelToken cancel;
    // The program's end cancels the run too.
    CancelToken programEnd;
    CancelToken::Registration onProgramEnd;
    bool saveProgress = false;
    // The first failure that would keep every account from running.
    QString configurationFailure;
    // The user was asked to sign in again for an account of this run.
    bool promptedForSignIn = false;
    // What the model did in this run: it could not be reached or built, it
    // answered for a pass, and the messages it left without a category.
    std::optional<QString> modelProblem;
    bool modelAnswered = false;
    qsizetype uncategorised = 0;
};

ManualSyncRun::Pipeline ManualSyncRun::pipelineOf(EmailProcessor& processor)
{
    QPointer<EmailProcessor> guarded(&processor);
    return Pipeline{
        [guarded](EmailProcessor::Pass pass) { return guarded->processEmails(std::move(pass)); },
        [guarded] {
        if (guarded)
            guarded->cancelProcessing();
        },
        [guarded] { return guarded ? guarded->processedEmails() : QList<Email>(); },
        [guarded] { return guarded && guarded->isProcessing(); },
        [guarded] {
        if (guarded)
            guarded->endProcessing();
    },
        };
}

ManualSyncRun::ManualSyncRun(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_pipeline(std::move(dependencies.pipeline))
    , m_refreshTokens(dependencies.refreshTokens)
    , m_authErrors(dependencies.authErrors)
    , m_provider(std::move(dependencies.provider))
    , m_timeZone(dependencies.timeZone)
    , m_clock(std::move(dependencies.clock))
{
}

ManualSyncRun::~ManualSyncRun()
{
    if (m_run)
        m_run->cancel.cancel();
}

bool ManualSyncRun::start()
{
    return startOver(m_state.accounts()->accounts(), std::nullopt);
}

bool ManualSyncRun::start(const FetchWindows& windows)
{
    QList<EmailAccount> accounts = m_state.accounts()->accounts();
    accounts.removeIf([&windows](const EmailAccount& account) { return !windows.contains(account.id); });
    return startOver(accounts, windows);
}

bool ManualSyncRun::startOver(QList<EmailAccount> accounts, std::optional<FetchWindows> windows)
{
    // A second run would share the pipeline with the first, and a cancel
    // would reach only one of them. Held, or with every writing run stopped
    // for a restore, nothing may reach the store.
    if (m_isRunning || m_isHeld || m_state.processing()->writingRuns().isHeld())
        return false;
    const AccountsState& state = *m_state.accounts();
    if (const std::optional<EmailAccount>& current = state.currentAccount()) {
        if (!state.isAccountActive(current->id))
            return false;
        const bool listed = std::any_of(accounts.cbegin(), accounts.cend(),
                                        [&current](const EmailAccount& account) { return account.id == current->id; });
        accounts = listed ? QList<EmailAccount>{*current} : QList<EmailAccount>();
    }
    if (accounts.isEmpty())
        return false;

    // A sync the next day must reach the new day's mail, also when the
    // program has been open since the window was last moved.
    if (!windows)
        m_state.selection()->reachNow(m_clock.now());
    auto run = std::make_shared<Run>();
    run->accounts = accounts;
    run->startDate = m_state.selection()->startDate();
    run->endDate = m_state.selection()->endDate();
    run->windows = std::move(windows);
    run->programEnd = PendingWork::token();
    run->onProgramEnd = run->programEnd.forwardTo(run->cancel);
    m_run = run;
    setRunning(true);
    (void)execute(run);
    return true;
}

void ManualSyncRun::cancel(bool saveProgress)
{
    if (!m_run)
        return;
    m_run->saveProgress = saveProgress;
    m_run->cancel.cancel();
    m_pipeline.cancelProcessing();
}

QCoro::Task<void> ManualSyncRun::execute(std::shared_ptr<Run> run)
{
    QPointer<ManualSyncRun> self(this);
    Ending ending = Ending::completed;
    try {
        co_await processAccounts(run);
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        const std::exception_ptr failure = std::current_exception();
        ending = isCancellation(failure) || run->cancel.isCancelled() ? Ending::cancelled
                 : isQuotaExceeded(failure)                           ? Ending::quotaExceeded
                                                                      : Ending::networkLost;
        endWith(*run, failure);
    }
    reportModel(*run);
    if (ending == Ending::completed) {
        try {
            co_await finishNormally(run);
        } catch (...) {
            AppLogger::email().error(u"Error processing emails: %1"_s, errorDescription(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    // A failed pass leaves the busy flag set; the toolbar would never offer
    // Sync again.
    if (m_pipeline.isProcessing())
        m_pipeline.endProcessing();
    m_run.reset();
    setRunning(false);
    Q_EMIT finished(ending, ending == Ending::completed ? run->configurationFailure : QString());
}

QCoro::Task<void> ManualSyncRun::processAccounts(std::shared_ptr<Run> run)
{
    QPointer<ManualSyncRun> self(this);
    run->learning = std::make_shared<CategoryLearning>(m_state.preferences()->categoryLearning());
    const qsizetype count = run->accounts.size();
    for (qsizetype i = 0; i < count; ++i) {
        const EmailAccount account = run->accounts.at(i);
        AppLogger::ui().info(u"Processing account %1 of %2: %3"_s, i + 1, count, account.email);
        std::exception_ptr failure;
        bool providerFailed = false;
        try {
            EmailProcessor::Pass pass = makePass(*run, account, providerFailed);
            QList<Email> emails = co_await m_pipeline.processEmails(std::move(pass));
            if (!self)
                co_return;
            run->modelAnswered = true;
            run->uncategorised += uncategorisedCount(emails);
            run->results.append(emails);
            m_state.processing()->clearNeedsSignIn(account.id);
            m_state.processing()->clearSyncFailed(account.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure && handleAccountFailure(*run, account, failure, providerFailed))
            std::rethrow_exception(failure);
    }
}

EmailProcessor::Pass ManualSyncRun::makePass(const Run& run, const EmailAccount& account, bool& providerFailed)
{
    EmailProcessor::Pass pass;
    providerFailed = true;
    pass.llmProvider = m_provider();
    providerFailed = false;
    const MailState& mail = *m_state.mail();
    const Preferences& preferences = *m_state.preferences();
    pass.account = account;
    const FetchWindow window = run.windows ? run.windows->value(account.id) : FetchWindow{run.startDate, run.endDate};
    pass.startDate = window.start;
    pass.endDate = window.end;
    pass.categories = preferences.categories();
    pass.learning = run.learning;
    pass.categorizedEmailsCache = mail.categorizedEmails();
    pass.excludedEmailIds = mail.temporarilyExcludedEmailIds();
    pass.maxEmails = m_state.selection()->maxEmailsToFetch();
    pass.customInstructions = preferences.customInstructions();
    pass.onAccountUpdate = [self = QPointer(this)](const EmailAccount& renewed) {
        if (self)
            self->takeRenewedAccount(renewed);
    };
    pass.onEmailProcessed = [self = QPointer(this)](const Email& email) {
        if (self)
            self->takeProcessedEmail(email);
    };
    pass.cancel = run.cancel;
    return pass;
}

bool ManualSyncRun::handleAccountFailure(Run& run, const EmailAccount& account, const std::exception_ptr& failure,
                                         bool providerFailed)
{
    // A cancel ends the run; nothing of the account failed.
    if (isCancellation(failure) || run.cancel.isCancelled())
        return true;
    const QString description = errorDescription(failure);
    AppLogger::email().error(u"Error processing account %1: %2"_s, account.email, description);
    if (AuthenticationError::isNetworkUnavailable(failure)) {
        AppLogger::email().info(u"Account %1 skipped: no network connection"_s, account.email);
        m_pipeline.cancelProcessing();
        return true;
    }
    if (isQuotaExceeded(failure))
        return true;
    const bool modelFailed = providerFailed
                             || isProcessorError(failure, EmailProcessorError::Code::providerNotAvailable);
    if (AuthenticationError::isAuthError(failure)) {
        // One prompt per run; the other accounts are marked all the same.
        if (!run.promptedForSignIn)
            m_authErrors.promptForSignIn(account, m_state.accounts()->accounts(),
                                         AuthErrorTriage::reasonFor(description));
        else
            m_state.processing()->markNeedsSignIn(account.id);
        run.promptedForSignIn = true;
    } else if (modelFailed) {
        // The model's fault, not the account's.
        if (!run.modelProblem)
            run.modelProblem = description;
    } else if (description != noCategoriesMessage) {
        m_state.processing()->markSyncFailed(account.id);
    }
    AppLogger::email().error(u"Skipping account %1 due to error, continuing with remaining accounts"_s, account.email);
    // These fail alike for every account: the user hears of it once, at the end.
    if (run.configurationFailure.isEmpty() && (providerFailed || description == noCategoriesMessage))
        run.configurationFailure = description;
    return false;
}

void ManualSyncRun::reportModel(const Run& run)
{
    ProcessingState& processing = *m_state.processing();
    if (run.modelProblem)
        processing.setModelProblem(run.modelProblem);
    else if (run.uncategorised > 0)
        processing.setModelProblem(u"The model left "_s + countText(run.uncategorised, u"email", u"emails")
                                   + u" uncategorized in the last sync"_s);
    else if (run.modelAnswered)
        processing.setModelProblem(std::nullopt);
}

void ManualSyncRun::endWith(Run& run, const std::exception_ptr& failure)
{
    if (run.programEnd.isCancelled()) {
        AppLogger::email().info(u"Processing stopped: the program is ending"_s);
        return;
    }
    if (isCancellation(failure) || run.cancel.isCancelled()) {
        AppLogger::email().info(u"Processing cancelled by user"_s);
        if (run.saveProgress)
            keepProgress(run);
        run.saveProgress = false;
        return;
    }
    AppLogger::email().error(u"Error processing emails: %1"_s, errorDescription(failure));
}

QCoro::Task<void> ManualSyncRun::finishNormally(std::shared_ptr<Run> run)
{
    MailState& mail = *m_state.mail();
    EmailsByKey categorized = mail.categorizedEmails();
    QSet<QString> processed = mail.processedEmailIds();
    for (const Email& email : std::as_const(run->results)) {
        if (!email.category)
            continue;
        categorized.insert(email.key(), email);
        processed.insert(email.id);
    }
    mail.setCategorizedEmails(std::move(categorized));
    mail.setProcessedEmailIds(std::move(processed));
    m_state.preferences()->setCategoryLearning(*run->learning);
    m_state.saveSettings();
    co_await mail.loadEmailsFromDatabase(false);
    mail.setTemporarilyExcludedEmailIds({});
}

void ManualSyncRun::keepProgress(const Run& run)
{
    const QList<Email> finished = m_pipeline.processedEmails();
    if (finished.isEmpty())
        return;
    MailState& mail = *m_state.mail();
    EmailList emails = mail.emails();
    for (const Email& email : finished) {
        const qsizetype at = mail.indexOf(email.id, email.providerAccountId);
        if (at >= 0)
            emails.replace(at, std::make_shared<const Email>(email));
        else
            emails.append(email);
    }
    // Newest first, as every reload gives it.
    emails.stableSort([](const Email& a, const Email& b) { return a.receivedDate > b.receivedDate; });
    mail.setEmails(std::move(emails));
    mail.setTemporarilyExcludedEmailIds({});

    EmailsByKey categorized = mail.categorizedEmails();
    QSet<QString> processed = mail.processedEmailIds();
    QHash<QUuid, std::pair<QDateTime, QDateTime>> spans;
    for (const Email& email : finished) {
        if (email.category) {
            categorized.insert(email.key(), email);
            processed.insert(email.id);
        }
        auto span = spans.find(email.providerAccountId);
        if (span == spans.end()) {
            spans.insert(email.providerAccountId, {email.receivedDate, email.receivedDate});
        } else {
            span->first = std::min(span->first, email.receivedDate);
            span->second = std::max(span->second, email.receivedDate);
        }
    }
    mail.setCategorizedEmails(std::move(categorized));
    mail.setProcessedEmailIds(std::move(processed));

    Preferences& preferences = *m_state.preferences();
    for (auto span = spans.cbegin(); span != spans.cend(); ++span) {
        ImportProgress progress = preferences.getImportProgress(span.key());
        progress.recordImport(span->first, span->second, m_timeZone);
        preferences.updateImportProgress(progress);
        AppLogger::email().info(u"Recorded partial import progress for account %1: %2 to %3"_s,
                                span.key().toString(QUuid::WithoutBraces).toUpper().left(8),
                                span->first.toString(Qt::ISODate), span->second.toString(Qt::ISODate));
    }
    // The examples learned up to the cancel belong to what is kept.
    preferences.setCategoryLearning(*run.learning);
    m_state.saveSettings();
    AppLogger::email().info(u"Saved %1 partially processed emails"_s, finished.size());
}

void ManualSyncRun::takeRenewedAccount(const EmailAccount& account)
{
    AccountsState& accounts = *m_state.accounts();
    if (!accounts.updateAccount(account))
        return;
    if (accounts.currentAccount() && accounts.currentAccount()->id == account.id)
        accounts.setCurrentAccount(account);
    m_refreshTokens.saveRefreshToken(account);
}

void ManualSyncRun::takeProcessedEmail(const Email& email)
{
    MailState& mail = *m_state.mail();
    if (mail.temporarilyExcludedEmailIds().contains(email.key())) {
        AppLogger::email().debug(u"Skipping excluded email in callback: %1"_s, email.id);
        return;
    }
    if (mail.processedEmailIds().contains(email.id)) {
        if (!mail.updateEmail(email))
            mail.insertEmail(email);
    } else {
        mail.insertEmail(email);
        QSet<QString> processed = mail.processedEmailIds();
        processed.insert(email.id);
        mail.setProcessedEmailIds(std::move(processed));
    }
    if (email.category)
        mail.cacheCategorizedEmail(email);
}

void ManualSyncRun::setHeld(bool held)
{
    if (m_isHeld == held)
        return;
    m_isHeld = held;
    if (held && m_isRunning)
        cancel(true);
    Q_EMIT isHeldChanged();
}

void ManualSyncRun::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

} // namespace qm
