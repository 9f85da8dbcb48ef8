#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "models/ImportProgress.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AccountImportListModel;
class AppState;
class ManualSyncRun;

// The fetch options of the emails tab's Import button: smart (progressive,
// in 7-day chunks back to a chosen date) or manual-range import for the
// account the user works on, that account's progress and every account's,
// Refresh Recent and Continue Import, the manual window, the per-sync cap
// and the background auto-continue switch.
//
// The account concerned is the one selected in the sidebar, or else the
// first account. Its mode and from-date are stored in its import record at
// every change. Continue Import fetches each account's own next chunk: the
// selected account's, or with none selected every account's that has one.
// Main thread.
class FetchOptionsModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/syncsettings/AccountImportListModel.h")
    QML_ELEMENT
    Q_PROPERTY(Mode importMode READ importMode WRITE setImportMode NOTIFY changed)
    Q_PROPERTY(QDateTime smartImportFromDate READ smartImportFromDate WRITE setSmartImportFromDate NOTIFY changed)
    // The latest from-date the picker offers: today.
    Q_PROPERTY(QDateTime today READ today NOTIFY changed)
    Q_PROPERTY(QString modeInfo READ modeInfo NOTIFY changed)
    Q_PROPERTY(bool showsAllAccounts READ showsAllAccounts NOTIFY changed)
    Q_PROPERTY(QString completedText READ completedText NOTIFY changed)
    Q_PROPERTY(bool allAccountsComplete READ allAccountsComplete NOTIFY changed)
    Q_PROPERTY(qm::AccountImportListModel* accounts READ accounts CONSTANT)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY changed)
    Q_PROPERTY(QString importedRangeText READ importedRangeText NOTIFY changed)
    Q_PROPERTY(QString remainingDaysText READ remainingDaysText NOTIFY changed)
    Q_PROPERTY(QString lastRefreshedText READ lastRefreshedText NOTIFY changed)
    Q_PROPERTY(bool canContinueImport READ canContinueImport NOTIFY changed)
    // Why both import actions wait; empty while they may run.
    Q_PROPERTY(QString importBlockedText READ importBlockedText NOTIFY changed)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY changed)
    Q_PROPERTY(QDateTime endDate READ endDate WRITE setEndDate NOTIFY changed)
    Q_PROPERTY(int maxEmailsToFetch READ maxEmailsToFetch WRITE setMaxEmailsToFetch NOTIFY changed)
    Q_PROPERTY(bool autoContinue READ autoContinue WRITE setAutoContinue NOTIFY changed)

public:
    enum class Mode { Smart, Manual };
    Q_ENUM(Mode)

    static constexpr int chunkDays = 7;
    static constexpr QStringView syncRunningText = u"A sync is in progress. Wait for it to finish to start an import.";
    static constexpr QStringView restoringText =
        u"A backup is being restored. Import is available again once it has finished.";

    struct Dependencies
    {
        AppState& state;
        // What both import actions start.
        ManualSyncRun& run;
        Clock clock;
        // The calendar days of the import records.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    explicit FetchOptionsModel(QObject* parent = nullptr);
    explicit FetchOptionsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~FetchOptionsModel() override;

    [[nodiscard]] Mode importMode() const { return m_importMode; }
    // Stores the choice in the account's record.
    void setImportMode(Mode mode);
    [[nodiscard]] const QDateTime& smartImportFromDate() const { return m_smartImportFromDate; }
    // Stores the date in the account's record.
    void setSmartImportFromDate(const QDateTime& date);
    [[nodiscard]] QDateTime today() const { return m_clock.now(); }
    [[nodiscard]] QString modeInfo() const;

    [[nodiscard]] bool showsAllAccounts() const;
    // "<complete>/<accounts> complete".
    [[nodiscard]] QString completedText() const;
    [[nodiscard]] bool allAccountsComplete() const;
    [[nodiscard]] AccountImportListModel* accounts() const { return m_accounts; }

    // The concerned account's progress box.
    [[nodiscard]] bool hasProgress() const { return currentProgress().has_value(); }
    [[nodiscard]] double fraction() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] bool isComplete() const;
    [[nodiscard]] QString importedRangeText() const;
    // While the background import waits for the machine, also why.
    [[nodiscard]] QString remainingDaysText() const;
    // Empty while the record has no refresh.
    [[nodiscard]] QString lastRefreshedText() const;
    // False once there is no chunk left to fetch: for the selected account,
    // or with none selected for every account. True without any account.
    [[nodiscard]] bool canContinueImport() const;
    // While a sync runs a new one would be refused; while a backup is
    // restored none may start.
    [[nodiscard]] QString importBlockedText() const;

    // The pickers' window is the user's own: syncs keep it until they change it.
    [[nodiscard]] QDateTime startDate() const;
    void setStartDate(const QDateTime& date);
    [[nodiscard]] QDateTime endDate() const;
    void setEndDate(const QDateTime& date);
    [[nodiscard]] int maxEmailsToFetch() const;
    void setMaxEmailsToFetch(int count);
    [[nodiscard]] bool autoContinue() const;
    // Saved at once.
    void setAutoContinue(bool enabled);

    // Each time the options are shown: the mode and from-date of the
    // account's record, which is stored then if it was not yet. The options
    // follow the record as it changes, as when start-up reads the stored
    // records after they were shown.
    Q_INVOKABLE void shown();
    // The last seven days again; closes and starts the run, and stamps the
    // account's record when it started. Nothing while blocked.
    Q_INVOKABLE void refreshRecent();
    // The next chunk of each account concerned; closes and starts the run.
    // Nothing when no account has one, or while blocked.
    Q_INVOKABLE void continueImport();

    // The account the options work on.
    [[nodiscard]] std::optional<EmailAccount> concernedAccount() const;
    [[nodiscard]] std::optional<ImportProgress> currentProgress() const;

Q_SIGNALS:
    void changed();
    // An import action has set the window: the options close.
    void closeRequested();

private:
    void connectState();
    void refreshAccounts();
    void followStoredRecord();
    // The mode and from-date of an account's import record.
    void showRecord(const ImportProgress& record);
    void saveCurrentSettings();
    [[nodiscard]] QString dateText(const QDateTime& date) const;

    QPointer<AppState> m_state;
    ManualSyncRun& m_run;
    Clock m_clock;
    QTimeZone m_timeZone;
    AccountImportListModel* m_accounts;
    Mode m_importMode = Mode::Smart;
    QDateTime m_smartImportFromDate;
};

} // namespace qm
