#pragma once

#include "core/Clock.h"
#include "models/EmailKey.h"
#include "platform/CancelToken.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace qm {

class AccountsState;
class DatabaseService;
class DurableCategoryWriteBack;
class LLMProvider;
class MailState;
class Preferences;
class ProcessingState;
class RefreshTokenPersistence;
struct Email;
struct EmailAccount;

// Asks the language model again about messages the user picked, one at a
// time in the background: each answer becomes the message's category and
// secondary labels in memory, in the learning, in the category cache and on
// its stored row at once, and is then written back to the provider. The
// queue, the progress and the status text live in `ProcessingState`.
//
// One run at a time: a new batch cancels the running one (aborting its model
// call; that message stays queued) and starts a run over the whole queue. A
// run that ends by itself leaves nothing of its own queued; a refused cloud
// reservation stops it and its text stays until the next batch. A run is one
// of the state's writing runs: stopped, it is cancelled. Messages are
// matched by (id, account). Main thread only.
class BackgroundReassessment : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        MailState& mail;
        Preferences& preferences;
        AccountsState& accounts;
        ProcessingState& processing;
    };
    struct Services
    {
        // Every write-back goes through it.
        DurableCategoryWriteBack& writeBack;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
        Clock clock;
    };

    BackgroundReassessment(Parts parts, Services services, QObject* parent = nullptr);
    // Cancels the running run.
    ~BackgroundReassessment() override;

    // Queues the messages not queued yet (a key given twice counts once) and
    // returns how many that was. When there were any, the running run is
    // cancelled and a new one starts on the next turn of the event loop over
    // everything queued; otherwise nothing changes.
    int startBackgroundReassessment(const QList<EmailKey>& keys);

    // A run is under way or about to start.
    [[nodiscard]] bool isRunning() const { return m_currentRun.has_value(); }

Q_SIGNALS:
    // A run ended: finished, stopped by the quota, or cancelled.
    void runEnded();

private:
    struct Run;
    enum class Outcome { processed, skipped, quotaRefused, cancelled };

    [[nodiscard]] QCoro::Task<void> performBackgroundReassessment(CancelToken cancel);
    // Works through the queue until it ends or the run is cancelled; true
    // when a refused cloud reservation stopped it.
    [[nodiscard]] QCoro::Task<bool> processQueue(std::shared_ptr<Run> run);
    [[nodiscard]] QCoro::Task<Outcome> reassess(std::shared_ptr<Run> run, Email email);
    // The write recorded as `revision`.
    [[nodiscard]] QCoro::Task<void> writeBack(Email email, EmailAccount account, std::optional<qint64> revision,
                                              CancelToken stop);
    // The answer reaches the loaded message, the learning, the cache and the
    // stored row, and when it is to be written back the record of that write
    // goes with the row (`revision`); true when the row took it.
    bool keepAnswer(const Email& answered, bool writesBack, std::optional<qint64>& revision);
    void finishMessage(Run& run, const EmailKey& key);
    void finishRun(const Run& run, bool quotaRefused);
    void endRun(const CancelToken& cancel);

    Parts m_parts;
    Services m_services;
    std::optional<CancelToken> m_currentRun;
};

} // namespace qm
