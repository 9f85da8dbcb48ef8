/*
 * Presents the main window's state to QML, reading tabs, labels, mail, counts and pending bulk
 * operations from the application state on demand. The constructor ties the sources' signals to
 * this model's own, so a change there makes QML read the matching getters again. The tab and
 * sidebar setters write to the state and emit nothing themselves; the change comes back through
 * those connections. The search flag and the banner index are kept here. That index can lag behind
 * the pending list, so code that picks an operation first clamps it with shownPosition.
 */
#include "ui/shell/MainWindowModel.h"

#include "app/AppContext.h"
#include "models/BulkOperation.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/bulk/BulkOperationService.h"
#include "state/sync/EmailProcessor.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "ui/state/UiContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString appName = u"Quillmarsh"_s;

QString titled(const QString& name)
{
    return appName + u" \u203A "_s + name;
}

// The run goes on by itself; the banner follows it through the pending list.
MainWindowModel::ResumeOperation resumeThrough(BulkOperationResume& resume)
{
    // The lambda holds a reference, so the BulkOperationResume must outlive every copy of the
    // callback. Letting go of a QCoro task does not cancel its coroutine; naming it only marks the
    // result as deliberately unused.
    return [&resume](const QUuid& id) { [[maybe_unused]] QCoro::Task<void> running = resume.resume(id); };
}

} // namespace

// Delegates so that both constructors share one set of connections. A resume callback is always
// passed here, so canResume is true for a model made this way.
MainWindowModel::MainWindowModel(QObject* parent)
    : MainWindowModel(Dependencies{UiContext::appContext().appState(), UiContext::appContext().emailProcessor(),
                                   UiContext::appContext().bulkOperationService(),
                                   resumeThrough(UiContext::appContext().bulkOperationResume())},
                      parent)
{
}

MainWindowModel::MainWindowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_processor(dependencies.processor)
    , m_bulkOperations(dependencies.bulkOperations)
    , m_resume(std::move(dependencies.resume))
{
    SelectionState* selection = m_state->selection();
    Preferences* preferences = m_state->preferences();
    connect(selection, &SelectionState::activeTabChanged, this, &MainWindowModel::activeTabChanged);
    // The title is built from the tab, the category, the label and the custom label names. Each
    // needs its own connection, or QML would keep an old title; the custom labels follow in the
    // next connect.
    for (const auto signal : {&SelectionState::activeTabChanged, &SelectionState::selectedCategoryChanged,
                              &SelectionState::emailSelectedLabelChanged})
        connect(selection, signal, this, &MainWindowModel::windowTitleChanged);
    connect(preferences, &Preferences::customLabelsChanged, this, &MainWindowModel::windowTitleChanged);
    connect(preferences, &Preferences::sidebarCollapsedChanged, this, &MainWindowModel::sidebarCollapsedChanged);
    // With this preference off the newsletters badge is 0 whatever the unread count, so the switch
    // has to announce the badges just as the two counts do.
    connect(preferences, &Preferences::showNewsletterTabBadgeChanged, this, &MainWindowModel::badgesChanged);
    connect(m_state->counts(), &MailCounts::taskInboxCountChanged, this, &MainWindowModel::badgesChanged);
    connect(m_state->counts(), &MailCounts::unreadNewsletterCountChanged, this, &MainWindowModel::badgesChanged);
    connect(m_state->processing(), &ProcessingState::pendingBulkOperationsChanged, this,
            &MainWindowModel::bannerChanged);
    // These four connections match the four inputs of emailsContentFor. An input added there needs
    // its signal forwarded here too. canSearch shares the same notify signal and depends on the
    // mail alone.
    connect(m_state->accounts(), &AccountsState::accountsChanged, this, &MainWindowModel::emailsContentChanged);
    connect(m_state->mail(), &MailState::emailsChanged, this, &MainWindowModel::emailsContentChanged);
    connect(m_state->mail(), &MailState::isLoadingFromDatabaseChanged, this, &MainWindowModel::emailsContentChanged);
    connect(&m_processor, &EmailProcessor::isProcessingChanged, this, &MainWindowModel::emailsContentChanged);
}

// The order of the checks is their precedence: a missing account wins over loading, and loading
// hides mail that is already there. With an account, no loading and no mail, a running processor
// gives List; if it stops without bringing any mail, the answer becomes NeedsSync.
MainWindowModel::EmailsContent MainWindowModel::emailsContentFor(bool hasAccounts, bool isLoading, bool hasEmails,
                                                                 bool isProcessing)
{
    if (!hasAccounts)
        return EmailsContent::NoAccounts;
    if (isLoading)
        return EmailsContent::Loading;
    if (hasEmails || isProcessing)
        return EmailsContent::List;
    return EmailsContent::NeedsSync;
}

MainWindowModel::EmailsContent MainWindowModel::emailsContent() const
{
    return emailsContentFor(!m_state->accounts()->accounts().isEmpty(), m_state->mail()->isLoadingFromDatabase(),
                            !m_state->mail()->emails().isEmpty(), m_processor.isProcessing());
}

QString MainWindowModel::titleFor(AppTab tab, const std::optional<EmailCategory>& category,
                                  const std::optional<EmailSelectedLabel>& label,
                                  const QList<CustomLabel>& customLabels)
{
    switch (tab) {
    case AppTab::tasks:
        return titled(u"Tasks"_s);
    case AppTab::newsletters:
        return titled(u"Newsletters"_s);
    case AppTab::history:
        return titled(u"History"_s);
    // Only the emails tab goes on to the selection below, where a category wins over a label. The
    // other tabs ignore both.
    case AppTab::emails:
        break;
    }
    if (category)
        return titled(category->name);
    if (!label)
        return appName;
    if (const std::optional<SecondaryLabel> predefined = label->predefinedLabel())
        return titled(enumToString(*predefined));
    const std::optional<QUuid> id = label->customLabelId();
    const auto found = std::find_if(customLabels.cbegin(), customLabels.cend(),
                                    [&id](const CustomLabel& custom) { return custom.id == id; });
    // A custom label id that is not in the list, for example after the label was deleted, gives
    // the bare application name.
    return found == customLabels.cend() ? appName : titled(found->name);
}

int MainWindowModel::shownPosition(int storedIndex, int count)
{
    // An index of 4 with 3 operations gives min(4, 2) = 2. With none, min gives -1 and max lifts
    // it to 0, which is no valid position in an empty list, so callers must rule that case out
    // before indexing.
    return std::max(0, std::min(storedIndex, count - 1));
}

int MainWindowModel::indexAfterDismiss(int storedIndex, int remaining)
{
    if (remaining == 0)
        return 0;
    // Keeping the index shows the operation that moved up into the freed place: index 0 with 2
    // remaining stays 0. Past the end it steps back to the new last one: index 2 with 2 remaining
    // becomes 1.
    return storedIndex >= remaining ? remaining - 1 : storedIndex;
}

QString MainWindowModel::windowTitle() const
{
    const SelectionState& selection = *m_state->selection();
    return titleFor(selection.activeTab(), selection.selectedCategory(), selection.emailSelectedLabel(),
                    m_state->preferences()->customLabels());
}

int MainWindowModel::activeTab() const
{
    return static_cast<int>(m_state->selection()->activeTab());
}

void MainWindowModel::setActiveTab(int tab)
{
    // QML passes a plain int, so values outside the enum are dropped before the cast. The test
    // relies on emails being the lowest and history the highest value of AppTab.
    if (tab < static_cast<int>(AppTab::emails) || tab > static_cast<int>(AppTab::history))
        return;
    m_state->selection()->setActiveTab(static_cast<AppTab>(tab));
}

int MainWindowModel::tasksBadge() const
{
    return m_state->counts()->taskInboxCount();
}

int MainWindowModel::newslettersBadge() const
{
    return m_state->preferences()->showNewsletterTabBadge() ? m_state->counts()->unreadNewsletterCount() : 0;
}

bool MainWindowModel::sidebarCollapsed() const
{
    return m_state->preferences()->sidebarCollapsed();
}

void MainWindowModel::setSidebarCollapsed(bool collapsed)
{
    m_state->preferences()->setSidebarCollapsed(collapsed);
}

void MainWindowModel::setShowingSearch(bool showing)
{
    if (showing == m_showingSearch)
        return;
    m_showingSearch = showing;
    Q_EMIT showingSearchChanged();
}

int MainWindowModel::pendingCount() const
{
    return static_cast<int>(m_state->processing()->pendingBulkOperations().size());
}

QString MainWindowModel::bannerPositionText() const
{
    const int count = pendingCount();
    if (count < 2)
        return {};
    // Positions count from zero inside and from one on screen, hence the + 1.
    return u"(%1 of %2)"_s.arg(shownPosition(m_pendingOperationIndex, count) + 1).arg(count);
}

QString MainWindowModel::bannerDescription() const
{
    const QList<BulkOperation>& operations = m_state->processing()->pendingBulkOperations();
    if (operations.isEmpty())
        return {};
    return operations.at(shownPosition(m_pendingOperationIndex, pendingCount())).displayDescription();
}

QString MainWindowModel::bannerRetryText() const
{
    const QList<BulkOperation>& operations = m_state->processing()->pendingBulkOperations();
    if (operations.isEmpty())
        return {};
    const BulkOperation& shown = operations.at(shownPosition(m_pendingOperationIndex, pendingCount()));
    const std::optional<QString> status = shown.retryStatusDescription();
    if (!status)
        return {};
    // A quit or a cancel cut the attempt short; nothing refused it.
    return (shown.wasInterrupted() ? u"Interrupted on "_s : u"Failed on "_s) + *status;
}

// The mail check sits here and not in setShowingSearch, which takes either value, so the search
// can still be closed when no mail is loaded.
void MainWindowModel::requestSearch()
{
    if (canSearch())
        setShowingSearch(true);
}

bool MainWindowModel::canSearch() const
{
    return !m_state->mail()->emails().isEmpty();
}

void MainWindowModel::previousOperation()
{
    const int count = pendingCount();
    // Besides having nothing to show, a count of zero would make the % below undefined.
    if (count == 0)
        return;
    // Steps from the operation on screen, not from the raw index, and wraps around. In C++ a
    // negative left operand gives a negative remainder, so count is added first: position 0 of 3
    // gives (0 - 1 + 3) % 3 = 2, the last.
    setPendingOperationIndex((shownPosition(m_pendingOperationIndex, count) - 1 + count) % count);
}

void MainWindowModel::nextOperation()
{
    const int count = pendingCount();
    if (count == 0)
        return;
    // From the last position this wraps to the first: (2 + 1) % 3 = 0.
    setPendingOperationIndex((shownPosition(m_pendingOperationIndex, count) + 1) % count);
}

void MainWindowModel::resumeOperation()
{
    const QList<BulkOperation>& operations = m_state->processing()->pendingBulkOperations();
    if (operations.isEmpty() || !m_resume)
        return;
    m_resume(operations.at(shownPosition(m_pendingOperationIndex, pendingCount())).id);
}

void MainWindowModel::dismissOperation()
{
    const QList<BulkOperation>& operations = m_state->processing()->pendingBulkOperations();
    if (operations.isEmpty())
        return;
    // The id is copied out first because dismissing may change the list that `operations` refers
    // to; the reference is not read after the call.
    const QUuid id = operations.at(shownPosition(m_pendingOperationIndex, pendingCount())).id;
    m_bulkOperations.dismissOperation(id);
    // The count is read again after the dismissal, since indexAfterDismiss expects what remains,
    // not the earlier number.
    setPendingOperationIndex(indexAfterDismiss(m_pendingOperationIndex, pendingCount()));
}

// No source signal covers the index, so the change is announced here. When a dismissal leaves the
// index as it was, the banner depends on pendingBulkOperationsChanged to refresh.
void MainWindowModel::setPendingOperationIndex(int index)
{
    if (index == m_pendingOperationIndex)
        return;
    m_pendingOperationIndex = index;
    Q_EMIT bannerChanged();
}

} // namespace qm
