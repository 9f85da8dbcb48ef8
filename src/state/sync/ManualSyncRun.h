#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "state/sync/EmailProcessor.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AppState;
class AuthErrorTriage;
struct CategoryLearning;
class LLMProvider;
class RefreshTokenPersistence;

// The emails tab's foreground sync: the selected account, or every account,
// handed in turn to the categorisation pipeline, the state kept current
// message by message, and at the end the results merged into the caches,
// the learning written back, the settings saved and the mail reloaded.
//
// An ordinary failure skips only its account, and so does a sign-in that
// must be renewed: the user is asked to sign in again for the first such
// account of the run, and every one of them is marked as needing it. An
// account that fails otherwise is marked as failing, and a model that cannot
// be reached or leaves messages uncategorised is reported, until a later run
// works. A lost network, a used-up cloud quota and the user's cancellation
// end the run; so does the program's end, as a cancel does: a request it
// aborts fails no account and is logged as no error.
// Only one run lives at a time, and whatever way it ends the pipeline's busy
// flag is cleared. Main thread only.
class ManualSyncRun : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isHeld READ isHeld NOTIFY isHeldChanged)

public:
    // What the run drives, one account at a time.
    struct Pipeline
    {
        std::function<QCoro::Task<QList<Email>>(EmailProcessor::Pass)> processEmails;
        // Stops the pass under way and clears the busy flag.
        std::function<void()> cancelProcessing;
        // The messages finished so far for the account being worked.
        std::function<QList<Email>()> processedEmails;
        std::function<bool()> isProcessing;
        // Clears the busy flag a failed pass leaves set.
        std::function<void()> endProcessing;
    };

    struct Dependencies
    {
        AppState& state;
        Pipeline pipeline;
        RefreshTokenPersistence& refreshTokens;
        AuthErrorTriage& authErrors;
        // The model of one account's pass; throws when the chosen one cannot
        // be built.
        std::function<std::shared_ptr<LLMProvider>()> provider;
        // The calendar days of a partial import.
        QTimeZone timeZone;
        Clock clock;
    };

    // One account's fetch window.
    struct FetchWindow
    {
        QDateTime start;
        QDateTime end;

        friend bool operator==(const FetchWindow&, const FetchWindow&) = default;
    };
    using FetchWindows = QHash<QUuid, FetchWindow>;

    // How a run ended, for the alerts.
    enum class Ending { completed, cancelled, networkLost, quotaExceeded };
    Q_ENUM(Ending)

    static constexpr auto networkMessage = u"No network connection. Please check your internet and try again.";

    [[nodiscard]] static Pipeline pipelineOf(EmailProcessor& processor);

    explicit ManualSyncRun(Dependencies dependencies, QObject* parent = nullptr);
    ~ManualSyncRun() override;

    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] bool isHeld() const { return m_isHeld; }
    // While held (the store is being restored) no run starts; holding
    // cancels a run in progress, which keeps what it finished.
    void setHeld(bool held);

    // Starts a run over the selection's fetch window unless one is alive,
    // runs are held (here or as the state's writing runs), the selected
    // account is no longer connected, or there is no account.
    // True when it started.
    bool start();
    // The same, each account over its own window: the selected account, or
    // else every account in the user's order, that has one in `windows`; the
    // others are skipped. Nothing starts when none has one.
    bool start(const FetchWindows& windows);
    // Ends the run at the pipeline's next check. With `saveProgress` the
    // messages finished for the interrupted account are kept as categorised
    // and their dates recorded as imported.
    void cancel(bool saveProgress);

Q_SIGNALS:
    void isRunningChanged();
    void isHeldChanged();
    // `failureMessage` is the configuration failure that kept every account
    // from running (no usable provider, no categories), shown once.
    void finished(qm::ManualSyncRun::Ending ending, const QString& failureMessage);

private:
    struct Run;

    bool startOver(QList<EmailAccount> accounts, std::optional<FetchWindows> windows);

    [[nodiscard]] QCoro::Task<void> execute(std::shared_ptr<Run> run);
    [[nodiscard]] QCoro::Task<void> processAccounts(std::shared_ptr<Run> run);
    [[nodiscard]] QCoro::Task<void> finishNormally(std::shared_ptr<Run> run);
    // `providerFailed` is set when the account's model could not be built.
    [[nodiscard]] EmailProcessor::Pass makePass(const Run& run, const EmailAccount& account, bool& providerFailed);
    // Ends the run for `failure` when it must; false to go on with the next account.
    bool handleAccountFailure(Run& run, const EmailAccount& account, const std::exception_ptr& failure,
                              bool providerFailed);
    void endWith(Run& run, const std::exception_ptr& failure);
    // Tells the state what the run learned of the model.
    void reportModel(const Run& run);
    void keepProgress(const Run& run);
    void takeRenewedAccount(const EmailAccount& account);
    void takeProcessedEmail(const Email& email);
    void setRunning(bool running);

    AppState& m_state;
    Pipeline m_pipeline;
    RefreshTokenPersistence& m_refreshTokens;
    AuthErrorTriage& m_authErrors;
    std::function<std::shared_ptr<LLMProvider>()> m_provider;
    QTimeZone m_timeZone;
    Clock m_clock;
    bool m_isRunning = false;
    bool m_isHeld = false;
    std::shared_ptr<Run> m_run;
};

} // namespace qm
