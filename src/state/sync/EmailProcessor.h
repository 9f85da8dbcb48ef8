#pragma once
#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailsByKey.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace qm {

class CategoryLearning;
class DatabaseService;
class DurableCategoryWriteBack;
class EmailFetchService;
class LLMProvider;
class Preferences;
class SelectionState;
class SettingsStore;
class TaskService;
class TaskState;

// The foreground categorisation pass over one account's inbox: fetch, drop
// excluded mail, score phishing, reuse what is already decided, ask the
// model for the rest (one at a time for the local server, in learned
// parallel batches otherwise), write the decisions back, create tasks, save,
// record the import and move the fetch window on, unless the account's
// window is a range set by hand. Once the fetch succeeded, the
// write-backs that earlier passes left pending for the account are written
// again first. Publishes its progress for
// the screens. Main thread only; one pass at a time.
class EmailProcessor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QList<qm::Email> processedEmails READ processedEmails NOTIFY processedEmailsChanged)

public:
    // What a pass works through; each must outlive the processor.
    struct Dependencies
    {
        EmailFetchService& mail;
        DatabaseService& database;
        // Every write-back goes through it.
        DurableCategoryWriteBack& writeBack;
        TaskService& taskService;
        // Where the learned parallelism of the batches is kept.
        SettingsStore& settings;
        Preferences& preferences;
        TaskState& tasks;
        // The fetch window a completed pass of a smart-importing account moves forward.
        SelectionState& selection;
        Clock clock;
        // The calendar days of the import record.
        QTimeZone timeZone;
    };

    using EmailProcessed = std::function<void(const Email&)>;

    // One account's pass. The window is the caller's: a run over several
    // accounts reads it once and gives it to every pass, so no account
    // misses mail because an earlier pass moved the state's window.
    struct Pass
    {
        EmailAccount account;
        QDateTime startDate;
        QDateTime endDate;
        QList<EmailCategory> categories;
        // The caller's copy: the examples learned during the pass stay in
        // it, also when the pass fails.
        std::shared_ptr<CategoryLearning> learning;
        // Decisions of earlier runs, by (message id, account).
        EmailsByKey categorizedEmailsCache;
        // Messages just archived or deleted here, by (message id, account).
        QSet<EmailKey> excludedEmailIds;
        int maxEmails = 0;
        QStringList customInstructions;
        std::shared_ptr<LLMProvider> llmProvider;
        AccountUpdate onAccountUpdate;
        // Told of every message a model decision was asked for, as it is handled.
        EmailProcessed onEmailProcessed;
        CancelToken cancel;
    };

    explicit EmailProcessor(const Dependencies& dependencies, QObject* parent = nullptr);
    ~EmailProcessor() override;

    [[nodiscard]] bool isProcessing() const { return m_isProcessing; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const QString& statusMessage() const { return m_statusMessage; }
    [[nodiscard]] const QList<Email>& processedEmails() const { return m_processedEmails; }

    // The account's messages: those reused followed by those handled, in
    // order. A pass asked for while another runs is refused ("ProcessError")
    // and changes nothing. A pass that fails still saves what it holds to
    // the store; only a completed pass records its import and moves the
    // window.
    [[nodiscard]] QCoro::Task<QList<Email>> processEmails(Pass pass);

    // The token of the caller's whole run, which `cancelProcessing` cancels.
    void setCurrentRun(const CancelToken& run) { m_currentRun = run; }
    void cancelProcessing();
    // Clears the busy flag that a failed pass leaves set, once the caller's
    // run is over.
    void endProcessing() { setIsProcessing(false); }

Q_SIGNALS:
    void isProcessingChanged();
    void progressChanged();
    void statusMessageChanged();
    void processedEmailsChanged();

private:
    struct Work;
    struct Categorized;

    [[nodiscard]] QCoro::Task<QList<Email>> runPass(std::shared_ptr<Work> work);
    [[nodiscard]] QCoro::Task<void> categorizeSequentially(std::shared_ptr<Work> work, QList<Email> emails);
    [[nodiscard]] QCoro::Task<void> categorizeWithAdaptiveConcurrency(std::shared_ptr<Work> work, QList<Email> emails);
    [[nodiscard]] QCoro::Task<Categorized> categorizeInBatch(std::shared_ptr<Work> work, qsizetype position,
                                                             Email email, CategoryLearning learning,
                                                             CancelToken cancel);
    // Writes a model decision back to the provider; the failure's description
    // when that failed, none when the pass's end cut it off (it stays
    // pending).
    [[nodiscard]] QCoro::Task<std::optional<QString>> writeBack(std::shared_ptr<Work> work, Email email);

    [[nodiscard]] QList<Email> splitOffReused(const Work& work, QList<Email> emails, QList<Email>& reused) const;
    void createTaskIfDue(const Email& email, const QString& category, bool actionRequired,
                         const std::optional<QString>& actionSummary);
    // False when the store as a whole failed; a message it refuses on its
    // own is skipped.
    bool saveToStore(const QList<Email>& emails);
    void recordImport(const Work& work);
    void finishPass(const Work& work);

    void setIsProcessing(bool value);
    void updateProgress(double progress, const QString& status);
    void setProcessedEmails(const QList<Email>& emails);

    Dependencies m_dependencies;
    bool m_isProcessing = false;
    double m_progress = 0;
    QString m_statusMessage;
    QList<Email> m_processedEmails;
    CancelToken m_currentRun;
    // Set for exactly the life of one pass, however it ends; `isProcessing`
    // is also cleared by `cancelProcessing` while the pass still unwinds.
    bool m_passRunning = false;
};

} // namespace qm
