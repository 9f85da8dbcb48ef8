#include "ui/shell/StatusBarModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "core/EnumTable.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/common/AccountAttention.h"
#include "ui/state/UiContext.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString otherCategoryName = u"Other"_s;
const QString newslettersCategoryName = u"Newsletters"_s;

// The accounts are counted on the line and named in the whole: an address
// may be too long for the bar.
void addAttention(QList<StatusBarModel::Notice>& notices, AccountAttention::Need need, const QStringList& addresses)
{
    if (!addresses.isEmpty())
        notices.append({AccountAttention::summary(need, addresses.size()), AccountAttention::lines(need, addresses)});
}

} // namespace

StatusBarModel::StatusBarModel(QObject* parent)
    : StatusBarModel(UiContext::appContext().appState(), parent)
{
}

StatusBarModel::StatusBarModel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(&state)
{
    ProcessingState* processing = state.processing();
    connect(processing, &ProcessingState::backgroundSyncStatusChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::lastSyncSkipInfoChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::accountsNeedingSignInChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::accountsFailingSyncChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::failingWritesChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::modelProblemChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::undownloadableEmailCountChanged, this, &StatusBarModel::changed);
    connect(processing, &ProcessingState::backgroundSyncProgressChanged, this, &StatusBarModel::changed);
    Preferences* preferences = state.preferences();
    connect(preferences, &Preferences::llmProviderTypeChanged, this, &StatusBarModel::changed);
    connect(preferences, &Preferences::geminiMonthlyQuotaChanged, this, &StatusBarModel::changed);
    connect(preferences, &Preferences::geminiCallsThisMonthChanged, this, &StatusBarModel::changed);
    connect(preferences, &Preferences::categoryLearningChanged, this, &StatusBarModel::changed);
    connect(preferences, &Preferences::hideNewslettersFromEmailsTabChanged, this, &StatusBarModel::changed);
    connect(preferences, &Preferences::categoriesChanged, this, &StatusBarModel::changed);
    connect(state.selection(), &SelectionState::selectedCategoryChanged, this, &StatusBarModel::changed);
    connect(state.mail(), &MailState::emailsChanged, this, &StatusBarModel::changed);
    connect(state.accounts(), &AccountsState::accountsChanged, this, &StatusBarModel::changed);
    MailCounts* counts = state.counts();
    connect(counts, &MailCounts::displayableCountChanged, this, &StatusBarModel::changed);
    connect(counts, &MailCounts::otherBucketCountChanged, this, &StatusBarModel::changed);
    connect(counts, &MailCounts::categoryCountsChanged, this, &StatusBarModel::changed);
}

StatusBarModel::Status StatusBarModel::currentStatus(const Inputs& inputs)
{
    if (!inputs.backgroundSyncStatus.isEmpty())
        return Status::BackgroundSync;
    if (inputs.syncSkipMessage)
        return Status::SyncSkipped;
    if (inputs.usesGemini && inputs.geminiMonthlyQuota - inputs.geminiCallsThisMonth < quotaWarningBelow)
        return Status::GeminiQuotaWarning;
    if (inputs.syncingAccountName)
        return Status::BackgroundSyncing;
    if (inputs.selectedCategoryName)
        return Status::CategorySelected;
    if (inputs.manualCorrections > minCorrectionsToShow)
        return Status::LearningProgress;
    if (inputs.hasEmails)
        return Status::Ready;
    if (inputs.hasAccounts)
        return Status::EmptyStateNeedsSync;
    return Status::EmptyStateNoAccounts;
}

QString StatusBarModel::statusText(Status status, const Inputs& inputs)
{
    switch (status) {
    case Status::BackgroundSync:
        return inputs.backgroundSyncStatus;
    case Status::SyncSkipped:
        return inputs.syncSkipMessage.value_or(QString());
    case Status::GeminiQuotaWarning: {
        const qint64 remaining = std::max<qint64>(0, inputs.geminiMonthlyQuota - inputs.geminiCallsThisMonth);
        return u"Gemini quota: "_s + numberText(remaining) + u" of "_s + numberText(inputs.geminiMonthlyQuota)
               + u" remaining"_s;
    }
    case Status::BackgroundSyncing:
        return u"Syncing "_s + inputs.syncingAccountName.value_or(QString()) + u" ("_s
               + numberText(inputs.syncingAccountIndex + 1) + u'/' + numberText(inputs.syncingTotalAccounts) + u')';
    case Status::CategorySelected:
        return countText(inputs.selectedCategoryCount, u"email", u"emails") + u" in "_s
               + inputs.selectedCategoryName.value_or(QString());
    case Status::LearningProgress:
        return u"Learning from "_s + countText(inputs.manualCorrections, u"manual correction", u"manual corrections");
    case Status::EmptyStateNoAccounts:
        return u"Add an account to get started"_s;
    case Status::EmptyStateNeedsSync:
        return u"Click Sync to fetch and categorize emails"_s;
    case Status::Ready:
        return inputs.usesGemini ? u"Ready (Gemini)"_s : u"Ready (local AI)"_s;
    }
    return {};
}

QString StatusBarModel::symbol(Status status)
{
    switch (status) {
    case Status::BackgroundSync:
        return {};
    case Status::SyncSkipped:
        return u"pause.circle.fill"_s;
    case Status::GeminiQuotaWarning:
        return u"exclamationmark.triangle.fill"_s;
    case Status::BackgroundSyncing:
        return u"arrow.triangle.2.circlepath"_s;
    default:
        return u"checkmark.circle.fill"_s;
    }
}

QString StatusBarModel::emailCountSummary(const Inputs& inputs)
{
    // It counts the inboxes, which the emails tab may show less of: the
    // newsletters it leaves to their own tab are named, so that the list's
    // own count below does not read as a contradiction.
    QString summary =
        countText(inputs.displayableCount, u"email", u"emails")
        + (inputs.accountCount < 2 ? u" in the inbox"_s : u" in "_s + numberText(inputs.accountCount) + u" inboxes"_s);
    if (inputs.hiddenNewsletterCount > 0)
        summary += u", "_s + numberText(inputs.hiddenNewsletterCount) + u" in Newsletters"_s;
    return summary;
}

QList<StatusBarModel::Notice> StatusBarModel::notices(const Inputs& inputs)
{
    QList<Notice> notices;
    addAttention(notices, AccountAttention::Need::signIn, inputs.accountsNeedingSignIn);
    addAttention(notices, AccountAttention::Need::syncFailed, inputs.accountsFailingSync);
    if (inputs.modelProblem)
        notices.append({u"The model could not categorize all mail in the last sync"_s, *inputs.modelProblem});
    if (!inputs.failingWrites.isEmpty())
        notices.append(
            {FailingWritesNotice::line(inputs.failingWrites), FailingWritesNotice::detail(inputs.failingWrites)});
    if (inputs.undownloadableEmails)
        notices.append({*inputs.undownloadableEmails, *inputs.undownloadableEmails});
    return notices;
}

QString StatusBarModel::percent(double progress)
{
    if (!std::isfinite(progress))
        return u"0%"_s;
    return QString::number(static_cast<qint64>(std::trunc(progress * 100))) + u'%';
}

void StatusBarModel::setIsProcessing(bool processing)
{
    if (processing == m_isProcessing)
        return;
    m_isProcessing = processing;
    Q_EMIT changed();
}

void StatusBarModel::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT changed();
}

void StatusBarModel::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    Q_EMIT changed();
}

void StatusBarModel::setCategoryCount(int count)
{
    if (count == m_categoryCount)
        return;
    m_categoryCount = count;
    Q_EMIT changed();
}

QString StatusBarModel::statusText() const
{
    const Inputs current = inputs();
    return statusText(currentStatus(current), current);
}

QString StatusBarModel::summaryText() const
{
    const Inputs current = inputs();
    if (current.displayableCount == 0 || currentStatus(current) == Status::BackgroundSync)
        return {};
    return emailCountSummary(current);
}

QVariantList StatusBarModel::noticeList() const
{
    QVariantList list;
    for (const Notice& notice : notices(inputs()))
        list.append(QVariantMap{{u"text"_s, notice.text}, {u"detail"_s, notice.detail}});
    return list;
}

int StatusBarModel::hiddenNewsletterCount() const
{
    if (!m_state->preferences()->hideNewslettersFromEmailsTab())
        return 0;
    for (const EmailCategory& category : m_state->preferences()->categories()) {
        if (category.name == newslettersCategoryName)
            return m_state->counts()->categoryCounts().value(category.id, 0);
    }
    return 0;
}

int StatusBarModel::selectedCategoryCount() const
{
    if (m_categoryCount >= 0)
        return m_categoryCount;
    const std::optional<EmailCategory>& category = m_state->selection()->selectedCategory();
    if (!category)
        return 0;
    if (category->name == otherCategoryName)
        return m_state->counts()->otherBucketCount();
    return m_state->counts()->categoryCounts().value(category->id, 0);
}

StatusBarModel::Inputs StatusBarModel::inputs() const
{
    Inputs inputs;
    if (!m_state)
        return inputs;
    const ProcessingState& processing = *m_state->processing();
    const Preferences& preferences = *m_state->preferences();
    inputs.backgroundSyncStatus = processing.backgroundSyncStatus();
    const AccountAttention::Addresses attention = AccountAttention::of(*m_state->accounts(), processing);
    inputs.accountsNeedingSignIn = attention.needingSignIn;
    inputs.accountsFailingSync = attention.failingSync;
    for (const EmailAccount& account : m_state->accounts()->accounts()) {
        const auto failing = processing.failingWrites().constFind(account.id);
        if (failing != processing.failingWrites().cend())
            inputs.failingWrites.append({enumToString(account.provider), account.email, *failing});
    }
    inputs.modelProblem = processing.modelProblem();
    inputs.undownloadableEmails = processing.undownloadableEmailsText();
    if (processing.lastSyncSkipInfo())
        inputs.syncSkipMessage = processing.lastSyncSkipInfo()->displayMessage();
    inputs.usesGemini = preferences.llmProviderType() == LLMProviderType::gemini;
    inputs.geminiMonthlyQuota = preferences.geminiMonthlyQuota();
    inputs.geminiCallsThisMonth = preferences.geminiCallsThisMonth();
    if (const auto& progress = processing.backgroundSyncProgress()) {
        inputs.syncingAccountName = progress->currentAccountName;
        inputs.syncingAccountIndex = progress->currentAccountIndex;
        inputs.syncingTotalAccounts = progress->totalAccounts;
    }
    if (const auto& category = m_state->selection()->selectedCategory()) {
        inputs.selectedCategoryName = category->name;
        inputs.selectedCategoryCount = selectedCategoryCount();
    }
    inputs.manualCorrections = preferences.categoryLearning().getTotalManualCorrections();
    inputs.hasEmails = !m_state->mail()->emails().isEmpty();
    inputs.accountCount = static_cast<int>(m_state->accounts()->accounts().size());
    inputs.hasAccounts = inputs.accountCount > 0;
    inputs.displayableCount = m_state->counts()->displayableCount();
    inputs.hiddenNewsletterCount = hiddenNewsletterCount();
    return inputs;
}

} // namespace qm
