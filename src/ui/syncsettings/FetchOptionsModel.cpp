/*
 * Turns stored import records into the texts, numbers and flags of the import options, and starts
 * sync runs over chosen date windows. Most of what is shown is worked out on demand from AppState;
 * the mode, the from-date and the account rows are kept here. Changes of state arrive as many
 * signals and are gathered into one, changed, which rebuilds the rows and makes the view read
 * again. Edits travel the other way, into the account's record, the preferences or the selection.
 * Both import actions first check that nothing blocks them, then set the selection's window, ask
 * the options to close and start the run.
 */
#include "ui/syncsettings/FetchOptionsModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/DateTexts.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/common/WholePercent.h"
#include "ui/state/UiContext.h"
#include "ui/syncsettings/AccountImportListModel.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A date as a log line writes it: in UTC, "2025-06-03 15:00:00 +0000".
QString logDate(const QDateTime& date)
{
    // The offset can be a fixed text because the date is converted to UTC first: 17:00 at two
    // hours ahead of UTC is written as 15:00:00 +0000.
    return date.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

} // namespace

// The lambda collects the dependencies from the application context before delegating, so that
// context has to be in place when QML creates the model. The time zone is left out and falls back
// to the system's.
FetchOptionsModel::FetchOptionsModel(QObject* parent)
    : FetchOptionsModel(
        [] {
    const AppContext& context = UiContext::appContext();
    return Dependencies{context.appState(), context.manualSyncRun(), context.clock()};
        }(),
        parent)
{
}

// The from-date is computed from m_clock and m_timeZone, not from the parameters, which have been
// moved from by then. This relies on both members being declared before m_smartImportFromDate,
// since members are initialised in declaration order. The date starts seven calendar days back and
// stands until a record or the user replaces it.
FetchOptionsModel::FetchOptionsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_run(dependencies.run)
    , m_clock(std::move(dependencies.clock))
    , m_timeZone(std::move(dependencies.timeZone))
    , m_accounts(new AccountImportListModel(this))
    , m_smartImportFromDate(ImportProgress::addCalendarDays(m_clock.now(), -chunkDays, m_timeZone))
{
    connectState();
    refreshAccounts();
}

FetchOptionsModel::~FetchOptionsModel() = default;

void FetchOptionsModel::connectState()
{
    AccountsState* accounts = m_state->accounts();
    Preferences* preferences = m_state->preferences();
    SelectionState* selection = m_state->selection();
    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged})
        connect(accounts, signal, this, &FetchOptionsModel::changed);
    // First, so that everything the change refreshes reads the record's mode.
    connect(preferences, &Preferences::importProgressChanged, this, &FetchOptionsModel::followStoredRecord);
    // The setters for the switch, the window and the cap do not emit changed themselves; the view
    // hears of those edits through the connections made here and below.
    for (const auto signal : {&Preferences::importProgressChanged, &Preferences::autoProgressiveImportEnabledChanged})
        connect(preferences, signal, this, &FetchOptionsModel::changed);
    for (const auto signal :
         {&SelectionState::startDateChanged, &SelectionState::endDateChanged, &SelectionState::maxEmailsToFetchChanged})
        connect(selection, signal, this, &FetchOptionsModel::changed);
    for (const auto signal : {&ManualSyncRun::isRunningChanged, &ManualSyncRun::isHeldChanged})
        connect(&m_run, signal, this, &FetchOptionsModel::changed);
    connect(m_state->processing(), &ProcessingState::importHeldByChanged, this, &FetchOptionsModel::changed);
    // Made in the constructor, before outside code can connect to changed. Slots run in connection
    // order, so the rows are already rebuilt when the view reads completedText or
    // allAccountsComplete, which count rows and not records.
    connect(this, &FetchOptionsModel::changed, this, &FetchOptionsModel::refreshAccounts);
}

void FetchOptionsModel::refreshAccounts()
{
    const Preferences& preferences = *m_state->preferences();
    const QDateTime now = m_clock.now();
    QList<AccountImportListModel::Row> rows;
    for (const EmailAccount& account : m_state->accounts()->accounts()) {
        // An account without a record is shown with a fresh one that is built for the row only and
        // not stored.
        const ImportProgress progress =
            preferences.importProgress().value(account.id, ImportProgress::fresh(account.id, now, m_timeZone));
        rows.append({account.id, account.displayName, account.provider == EmailProvider::gmail, progress.isComplete(),
                     progress.progressPercentage(now, m_timeZone), progress.remainingDays(m_timeZone)});
    }
    m_accounts->setRows(rows);
}

// The order matters: the sidebar's selection wins, and the first account stands in when there is
// none. The result is empty only when there are no accounts, which callers use as their "nothing
// to do" case.
std::optional<EmailAccount> FetchOptionsModel::concernedAccount() const
{
    const AccountsState& accounts = *m_state->accounts();
    if (accounts.currentAccount())
        return accounts.currentAccount();
    if (accounts.accounts().isEmpty())
        return std::nullopt;
    return accounts.accounts().constFirst();
}

std::optional<ImportProgress> FetchOptionsModel::currentProgress() const
{
    const std::optional<EmailAccount> account = concernedAccount();
    if (!account)
        return std::nullopt;
    // Answers for an account without a stored record as well, so an empty result means that there
    // is no account, not that nothing was imported.
    return m_state->preferences()->getImportProgress(account->id);
}

void FetchOptionsModel::setImportMode(Mode mode)
{
    if (m_importMode == mode)
        return;
    // Set before saving, because saveCurrentSettings takes the mode from the member.
    m_importMode = mode;
    saveCurrentSettings();
    // Emitted here as well because without an account nothing is stored, so no change of a record
    // would tell the view.
    Q_EMIT changed();
}

void FetchOptionsModel::setSmartImportFromDate(const QDateTime& date)
{
    // QDateTime compares moments, so the same instant given in another time zone counts as
    // unchanged and is not stored again.
    if (!date.isValid() || m_smartImportFromDate == date)
        return;
    m_smartImportFromDate = date;
    saveCurrentSettings();
    Q_EMIT changed();
}

QString FetchOptionsModel::modeInfo() const
{
    return m_importMode == Mode::Smart ? u"Automatically imports historical emails progressively"_s
                                       : u"Manually select date range for each sync"_s;
}

bool FetchOptionsModel::showsAllAccounts() const
{
    return m_state->accounts()->accounts().size() >= 2 && m_importMode == Mode::Smart;
}

QString FetchOptionsModel::completedText() const
{
    const QList<AccountImportListModel::Row>& rows = m_accounts->rows();
    const auto complete = std::count_if(rows.cbegin(), rows.cend(), [](const auto& row) { return row.isComplete; });
    return numberText(complete) + u'/' + numberText(rows.size()) + u" complete"_s;
}

// True for an empty list, as std::all_of is; showsAllAccounts asks for at least two accounts
// before the list is shown.
bool FetchOptionsModel::allAccountsComplete() const
{
    const QList<AccountImportListModel::Row>& rows = m_accounts->rows();
    return std::all_of(rows.cbegin(), rows.cend(), [](const auto& row) { return row.isComplete; });
}

double FetchOptionsModel::fraction() const
{
    const std::optional<ImportProgress> progress = currentProgress();
    return progress ? progress->progressPercentage(m_clock.now(), m_timeZone) : 0.0;
}

QString FetchOptionsModel::percentText() const
{
    return wholePercentText(fraction());
}

bool FetchOptionsModel::isComplete() const
{
    const std::optional<ImportProgress> progress = currentProgress();
    return progress && progress->isComplete();
}

QString FetchOptionsModel::importedRangeText() const
{
    const std::optional<ImportProgress> progress = currentProgress();
    if (!progress || progress->importedRanges.isEmpty())
        return u"Not started"_s;
    // The range is drawn up to the present moment, not to the newest date in the record, so its
    // right end moves on each day without an import.
    return dateText(progress->oldestImportedDate) + u" \u2192 "_s + dateText(m_clock.now());
}

QString FetchOptionsModel::remainingDaysText() const
{
    const std::optional<ImportProgress> progress = currentProgress();
    // Without an account there is no record to measure, so the text counts the days from the
    // chosen from-date to now. A negative count is raised to 0.
    if (!progress) {
        const qint64 days = ImportProgress::wholeDays(m_smartImportFromDate, m_clock.now(), m_timeZone);
        return countText(std::max<qint64>(0, days), u"day", u"days") + u" to import"_s;
    }
    // A complete record counts as 0 whatever remainingDays would say, so the text agrees with
    // isComplete.
    const qint64 remaining = progress->isComplete() ? 0 : progress->remainingDays(m_timeZone);
    if (remaining == 0)
        return u"Complete!"_s;
    const QString text = countText(remaining, u"day", u"days") + u" remaining"_s;
    const std::optional<SkipReason>& held = m_state->processing()->importHeldBy();
    // The reason for a pause is added only when the record has smart import on. With 12 days left
    // and a hold, the text is the "12 days remaining" part, a dash and the reason; in manual mode
    // it ends after the first part.
    if (held && progress->smartImportEnabled)
        return text + u" \u2014 "_s + importPausedText(*held);
    return text;
}

QString FetchOptionsModel::lastRefreshedText() const
{
    const std::optional<ImportProgress> progress = currentProgress();
    if (!progress || !progress->lastRefreshed)
        return {};
    return shownDateTime(*progress->lastRefreshed, m_timeZone);
}

bool FetchOptionsModel::canContinueImport() const
{
    const AccountsState& accounts = *m_state->accounts();
    const Preferences& preferences = *m_state->preferences();
    if (accounts.currentAccount())
        return !preferences.getImportProgress(accounts.currentAccount()->id).isComplete();
    // Has to come before any_of, which gives false for an empty list and would turn the answer
    // round. With no account, continueImport only logs an error.
    if (accounts.accounts().isEmpty())
        return true;
    return std::any_of(accounts.accounts().cbegin(), accounts.accounts().cend(), [&preferences](const auto& account) {
        return !preferences.getImportProgress(account.id).isComplete();
    });
}

QString FetchOptionsModel::importBlockedText() const
{
    // Asked first, so a restore is the reason given even if a run is also under way. Both import
    // actions test this text for emptiness, so a new reason added here blocks them too.
    if (m_run.isHeld())
        return restoringText.toString();
    if (m_run.isRunning())
        return syncRunningText.toString();
    return {};
}

QDateTime FetchOptionsModel::startDate() const
{
    return m_state->selection()->startDate();
}

void FetchOptionsModel::setStartDate(const QDateTime& date)
{
    if (date.isValid())
        m_state->selection()->setStartDateByHand(date);
}

QDateTime FetchOptionsModel::endDate() const
{
    return m_state->selection()->endDate();
}

void FetchOptionsModel::setEndDate(const QDateTime& date)
{
    if (date.isValid())
        m_state->selection()->setEndDateByHand(date);
}

int FetchOptionsModel::maxEmailsToFetch() const
{
    return m_state->selection()->maxEmailsToFetch();
}

void FetchOptionsModel::setMaxEmailsToFetch(int count)
{
    m_state->selection()->setMaxEmailsToFetch(count);
}

bool FetchOptionsModel::autoContinue() const
{
    return m_state->preferences()->autoProgressiveImportEnabled();
}

void FetchOptionsModel::setAutoContinue(bool enabled)
{
    // Keeps an unchanged switch from writing the settings again.
    if (enabled == autoContinue())
        return;
    m_state->preferences()->setAutoProgressiveImportEnabled(enabled);
    m_state->saveSettings();
}

void FetchOptionsModel::shown()
{
    const std::optional<EmailAccount> account = concernedAccount();
    if (!account)
        return;
    // Has to be asked separately, since getImportProgress returns a record either way and would
    // hide that none was stored.
    const bool stored = m_state->preferences()->importProgress().contains(account->id);
    showRecord(m_state->preferences()->getImportProgress(account->id));
    // A first look at the options starts the account's record with what they show.
    if (!stored)
        saveCurrentSettings();
    Q_EMIT changed();
}

void FetchOptionsModel::followStoredRecord()
{
    const std::optional<EmailAccount> account = concernedAccount();
    if (!account)
        return;
    const QHash<QUuid, ImportProgress>& records = m_state->preferences()->importProgress();
    const auto record = records.constFind(account->id);
    // Without a stored record the mode and date on show stay as they are, so choices not yet
    // written are not overwritten by defaults.
    if (record != records.cend())
        showRecord(*record);
}

// Neither saves nor emits. It runs in answer to a changed record, so saving here would write back
// what was just read; telling the view is left to the callers and the connections.
void FetchOptionsModel::showRecord(const ImportProgress& record)
{
    m_importMode = record.smartImportEnabled ? Mode::Smart : Mode::Manual;
    m_smartImportFromDate = record.importFromDate;
}

void FetchOptionsModel::saveCurrentSettings()
{
    const std::optional<EmailAccount> account = concernedAccount();
    if (!account)
        return;
    Preferences& preferences = *m_state->preferences();
    // The record is read, altered in two fields and written back whole, so that the imported
    // ranges and the last refresh survive a change of mode or date.
    ImportProgress progress = preferences.getImportProgress(account->id);
    progress.smartImportEnabled = m_importMode == Mode::Smart;
    progress.importFromDate = m_smartImportFromDate;
    preferences.updateImportProgress(progress);
}

void FetchOptionsModel::refreshRecent()
{
    // The run would be refused: nothing may claim it ran.
    if (!importBlockedText().isEmpty())
        return;
    // Read once, so the window's end and the lastRefreshed stamp are the same moment. On 10 June
    // the window runs from 3 June to 10 June at the same time of day.
    const QDateTime now = m_clock.now();
    SelectionState& selection = *m_state->selection();
    selection.setStartDate(ImportProgress::addCalendarDays(now, -chunkDays, m_timeZone));
    selection.setEndDate(now);
    AppLogger::ui().info(u"Refresh Recent: Set date range to last 7 days"_s);
    Q_EMIT closeRequested();
    const std::optional<EmailAccount> account = concernedAccount();
    // start() stands first so that the run is attempted even without an account; the account is
    // needed only for the stamp. A refused run leaves lastRefreshed untouched.
    if (!m_run.start() || !account)
        return;
    Preferences& preferences = *m_state->preferences();
    // Fetched after the start, so the stamp goes onto the record as it is then and does not undo a
    // change made while starting.
    ImportProgress progress = preferences.getImportProgress(account->id);
    progress.lastRefreshed = now;
    preferences.updateImportProgress(progress);
}

void FetchOptionsModel::continueImport()
{
    if (!importBlockedText().isEmpty())
        return;
    const std::optional<EmailAccount> concerned = concernedAccount();
    if (!concerned) {
        AppLogger::ui().error(u"Continue Import: No account available"_s);
        return;
    }
    const AccountsState& accounts = *m_state->accounts();
    // A selected account is imported alone; otherwise all accounts take part, each from its own
    // record.
    const QList<EmailAccount> importing = accounts.currentAccount() ? QList<EmailAccount>{*accounts.currentAccount()}
                                                                    : accounts.accounts();
    const Preferences& preferences = *m_state->preferences();
    ManualSyncRun::FetchWindows windows;
    std::optional<ManualSyncRun::FetchWindow> shown;
    for (const EmailAccount& account : importing) {
        // Each call yields one chunk of at most a 7-day step, so a long history takes several uses
        // of Continue Import. No range means that this account has nothing left, and the others
        // still go ahead.
        const std::optional<ImportProgress::DateRange> range =
            preferences.getImportProgress(account.id).nextImportRange(chunkDays, m_timeZone);
        if (!range)
            continue;
        const ManualSyncRun::FetchWindow window{range->start, range->end};
        windows.insert(account.id, window);
        // The first window found is the fallback and the concerned account's own replaces it. If
        // the first of three accounts is finished and none is selected, the second account's
        // window is shown and the third's does not displace it.
        if (!shown || account.id == concerned->id)
            shown = window;
        AppLogger::ui().info(u"Continue Import: Set date range to %1 - %2"_s, logDate(range->start),
                             logDate(range->end));
    }
    // Past this point shown has a value, because it is set in the same pass that inserts the first
    // window.
    if (windows.isEmpty()) {
        AppLogger::ui().info(u"Continue Import: Import already complete"_s);
        return;
    }
    // The toolbar's window names the concerned account's chunk; each account
    // fetches its own.
    m_state->selection()->setStartDate(shown->start);
    m_state->selection()->setEndDate(shown->end);
    Q_EMIT closeRequested();
    m_run.start(windows);
}

QString FetchOptionsModel::dateText(const QDateTime& date) const
{
    // Converted before the day is taken: 23:30 UTC on 3 June is already 4 June in a zone two hours
    // ahead, and the import records count days in m_timeZone.
    return qm::shownDate(date.toTimeZone(m_timeZone).date());
}

} // namespace qm
