#include "ui/emails/EmailsTabStatus.h"

#include "core/DateTexts.h"
#include "models/ImportProgress.h"
#include "platform/NetworkMonitor.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessor.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/common/AccountAttention.h"
#include "ui/common/MinuteTick.h"
#include "ui/common/RelativeTimeText.h"
#include "ui/emails/EmailsTabTexts.h"

#include <QLocale>

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

struct EmailsTabStatus::ImportSummary
{
    ImportProgress progress;
    int incompleteCount = 0;
    int totalCount = 0;
};

EmailsTabStatus::EmailsTabStatus(AppState& state, EmailProcessor& processor, ManualSyncRun& run,
                                 NetworkMonitor& network, Clock clock, QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_processor(processor)
    , m_run(run)
    , m_network(network)
    , m_clock(std::move(clock))
    , m_timeZone(std::move(timeZone))
{
    // The "5 min" of the last background sync moves on by itself.
    connect(&MinuteTick::shared(), &MinuteTick::ticked, this, &EmailsTabStatus::changed);
    connectState();
}

EmailsTabStatus::~EmailsTabStatus() = default;

void EmailsTabStatus::connectState()
{
    MailState* mail = m_state.mail();
    AccountsState* accounts = m_state.accounts();
    Preferences* preferences = m_state.preferences();
    SelectionState* selection = m_state.selection();
    ProcessingState* processing = m_state.processing();

    for (const auto signal : {&MailState::isLoadingFromDatabaseChanged, &MailState::emailsChanged})
        connect(mail, signal, this, &EmailsTabStatus::changed);
    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged})
        connect(accounts, signal, this, &EmailsTabStatus::changed);
    for (const auto signal : {&Preferences::llmConfigWarningChanged, &Preferences::importProgressChanged})
        connect(preferences, signal, this, &EmailsTabStatus::changed);
    for (const auto signal : {&SelectionState::startDateChanged, &SelectionState::endDateChanged})
        connect(selection, signal, this, &EmailsTabStatus::changed);
    for (const auto signal :
         {&ProcessingState::backgroundSyncProgressChanged, &ProcessingState::backgroundSyncStatusChanged,
          &ProcessingState::lastBackgroundSyncChanged, &ProcessingState::accountsNeedingSignInChanged,
          &ProcessingState::accountsFailingSyncChanged, &ProcessingState::modelProblemChanged,
          &ProcessingState::importHeldByChanged, &ProcessingState::undownloadableEmailCountChanged})
        connect(processing, signal, this, &EmailsTabStatus::changed);
    for (const auto signal : {&EmailProcessor::isProcessingChanged, &EmailProcessor::progressChanged,
                              &EmailProcessor::statusMessageChanged})
        connect(&m_processor, signal, this, &EmailsTabStatus::changed);
    for (const auto signal : {&ManualSyncRun::isRunningChanged, &ManualSyncRun::isHeldChanged})
        connect(&m_run, signal, this, &EmailsTabStatus::changed);
    connect(&m_network, &NetworkMonitor::isConnectedChanged, this, &EmailsTabStatus::changed);
}

EmailsTabStatus::Content EmailsTabStatus::contentFor(bool hasAccounts, bool isLoading, bool hasEmails,
                                                     bool isProcessing)
{
    if (!hasAccounts)
        return Content::Welcome;
    if (isLoading)
        return Content::Loading;
    if (hasEmails || isProcessing)
        return Content::List;
    return Content::Empty;
}

EmailsTabStatus::Content EmailsTabStatus::content() const
{
    return contentFor(hasAccounts(), m_state.mail()->isLoadingFromDatabase(), hasEmails(), isProcessing());
}

QString EmailsTabStatus::llmConfigWarning() const
{
    return m_state.preferences()->llmConfigWarning().value_or(QString());
}

void EmailsTabStatus::dismissLlmConfigWarning()
{
    m_state.preferences()->setLlmConfigWarning(std::nullopt);
}

bool EmailsTabStatus::isOffline() const
{
    return !m_network.isConnected();
}

bool EmailsTabStatus::hasAccounts() const
{
    return !m_state.accounts()->accounts().isEmpty();
}

bool EmailsTabStatus::hasEmails() const
{
    return !m_state.mail()->emails().isEmpty();
}

bool EmailsTabStatus::isSyncHeld() const
{
    return m_run.isHeld();
}

QString EmailsTabStatus::syncButtonTooltip() const
{
    const SelectionState& selection = *m_state.selection();
    return EmailsTabTexts::syncButtonTooltip(m_state.accounts()->currentAccount(),
                                             m_state.accounts()->accounts().size(), selection.startDate(),
                                             selection.endDate());
}

std::optional<EmailsTabStatus::ImportSummary> EmailsTabStatus::importSummary() const
{
    const QList<EmailAccount>& accounts = m_state.accounts()->accounts();
    const QHash<QUuid, ImportProgress>& imports = m_state.preferences()->importProgress();
    const QDateTime now = m_clock.now();
    std::optional<ImportSummary> summary;
    for (const EmailAccount& account : accounts) {
        const auto progress = imports.constFind(account.id);
        if (progress == imports.cend() || progress->isComplete())
            continue;
        if (!summary)
            summary = ImportSummary{*progress, 0, int(accounts.size())};
        else if (progress->progressPercentage(now, m_timeZone) < summary->progress.progressPercentage(now, m_timeZone))
            summary->progress = *progress;
        ++summary->incompleteCount;
    }
    return summary;
}

bool EmailsTabStatus::showsImport() const
{
    return hasAccounts() && importSummary().has_value();
}

double EmailsTabStatus::importFraction() const
{
    const std::optional<ImportSummary> summary = importSummary();
    return summary ? summary->progress.progressPercentage(m_clock.now(), m_timeZone) : 0;
}

QString EmailsTabStatus::importText() const
{
    const std::optional<ImportSummary> summary = importSummary();
    if (!summary)
        return {};
    if (m_state.processing()->importHeldBy())
        return u"Paused"_s;
    return EmailsTabTexts::importText(summary->progress.progressPercentage(m_clock.now(), m_timeZone),
                                      summary->incompleteCount, summary->totalCount);
}

QString EmailsTabStatus::importHelp() const
{
    const std::optional<ImportSummary> summary = importSummary();
    if (!summary)
        return {};
    const QString help = EmailsTabTexts::importHelp(summary->progress.remainingDays(m_timeZone),
                                                    summary->incompleteCount, summary->totalCount);
    if (const std::optional<SkipReason>& held = m_state.processing()->importHeldBy())
        return importPausedText(*held) + u'\n' + help;
    return help;
}

EmailsTabStatus::BackgroundIndicator EmailsTabStatus::backgroundIndicator() const
{
    const ProcessingState& processing = *m_state.processing();
    if (processing.backgroundSyncProgress())
        return BackgroundIndicator::Progress;
    if (!processing.backgroundSyncStatus().isEmpty())
        return BackgroundIndicator::Status;
    if (processing.lastBackgroundSync())
        return BackgroundIndicator::LastSync;
    return BackgroundIndicator::None;
}

double EmailsTabStatus::backgroundFraction() const
{
    const std::optional<BackgroundSyncProgress>& progress = m_state.processing()->backgroundSyncProgress();
    if (!progress || progress->totalAccounts < 1)
        return 0;
    return double(progress->currentAccountIndex + 1) / progress->totalAccounts;
}

QString EmailsTabStatus::backgroundText() const
{
    const ProcessingState& processing = *m_state.processing();
    switch (backgroundIndicator()) {
    case BackgroundIndicator::Progress:
        return processing.backgroundSyncProgress()->displayMessage();
    case BackgroundIndicator::Status:
        return processing.backgroundSyncStatus();
    case BackgroundIndicator::LastSync:
        return relativeTimeText(*processing.lastBackgroundSync(), m_clock.now());
    case BackgroundIndicator::None:
        break;
    }
    return {};
}

QString EmailsTabStatus::backgroundHelp() const
{
    switch (backgroundIndicator()) {
    case BackgroundIndicator::Progress:
        return u"Background sync in progress"_s;
    case BackgroundIndicator::LastSync: {
        const QString help = u"Last background sync: "_s + shownDateTime(*m_state.processing()->lastBackgroundSync());
        const QString warning = syncWarning();
        return warning.isEmpty() ? help : help + u'\n' + warning;
    }
    case BackgroundIndicator::Status:
    case BackgroundIndicator::None:
        break;
    }
    return {};
}

QString EmailsTabStatus::syncWarning() const
{
    const ProcessingState& processing = *m_state.processing();
    const QString accounts = AccountAttention::text(AccountAttention::of(*m_state.accounts(), processing));
    if (!accounts.isEmpty())
        return accounts;
    return processing.modelProblem().value_or(processing.undownloadableEmailsText().value_or(QString()));
}

bool EmailsTabStatus::isProcessing() const
{
    return m_processor.isProcessing() || m_run.isRunning();
}

double EmailsTabStatus::progress() const
{
    return m_processor.progress();
}

QString EmailsTabStatus::statusMessage() const
{
    return m_processor.statusMessage();
}

} // namespace qm
