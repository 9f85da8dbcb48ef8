/*
 * Keeps a list of newsletters in step with the application state, and turns taps, keys and toolbar
 * actions into selection changes, request signals or calls to the window and Quick Look services.
 * A state change starts a zero-length timer; refresh() then takes a snapshot and filters it, on
 * the spot or on a worker, and showFeed() hands the result to m_rows. The feed is announced only
 * once the rows report that they hold it. m_awaitingFilter and m_awaitingFeed decide whether a
 * finished stage still counts. Methods that change the selection alter m_selection first and
 * publish afterwards, through selectionUpdated().
 */
#include "ui/newsletters/NewsletterFeedModel.h"

#include "app/AppContext.h"
#include "core/WorkerPool.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailSelectorInputs.h"
#include "state/mail/MailSelectors.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/tasks/TaskState.h"
#include "ui/common/KeyboardNavigationHelpers.h"
#include "ui/emaillist/EmailActionBar.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/QuickLookService.h"
#include "ui/state/UiContext.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A mailbox this small is filtered on the main thread, so that the feed
// follows each change at once.
constexpr qsizetype filteredAtOnce = 2000;

} // namespace

// The position of an entry is the number of its SortOrder, because sortOrder() and setSortOrder()
// merely cast between the two: Sender is 2, so "By Sender" has to stay third.
EmailListModel::Configuration NewsletterFeedModel::rowConfiguration()
{
    using Key = EmailListModel::SortKey;
    using Field = EmailListModel::SearchField;
    return {{{Key::newestFirst, u"Newest First"_s},
             {Key::oldestFirst, u"Oldest First"_s},
             {Key::senderIgnoringCase, u"By Sender"_s}},
            {Field::senderName, Field::senderAddress, Field::subject}};
}

NewsletterFeedModel::NewsletterFeedModel(QObject* parent)
    : NewsletterFeedModel(UiContext::appContext().appState(), nullptr, nullptr, {}, parent)
{
}

NewsletterFeedModel::NewsletterFeedModel(AppState& state, QuickLookService* quickLook, EmailWindowService* windows,
                                         EmailListSelection::MonotonicClock clock, QObject* parent)
    : EmailCardHost(parent)
    , m_state(state)
    , m_quickLook(quickLook)
    , m_windows(windows)
    , m_rows(rowConfiguration())
    , m_selection(std::move(clock))
{
    // The focused row depends on both the focused message and the arrangement of the rows, so
    // either change has to announce it.
    connect(this, &EmailCardHost::selectionChanged, this, &NewsletterFeedModel::focusedRowChanged);
    connect(&m_rows, &EmailListModel::rowsRearranged, this, &NewsletterFeedModel::focusedRowChanged);
    // Starting a running single-shot timer restarts it, so several state signals within one turn
    // lead to a single refresh().
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &NewsletterFeedModel::refresh);
    connect(&m_filtering, &QFutureWatcherBase::finished, this, &NewsletterFeedModel::takeFilteredFeed);
    const auto schedule = [this] { m_refresh.start(); };
    MailState* mail = state.mail();
    for (const auto signal : {&MailState::emailsChanged, &MailState::temporarilyExcludedEmailIdsChanged})
        connect(mail, signal, this, schedule);
    connect(state.accounts(), &AccountsState::accountsChanged, this, schedule);
    for (const auto signal : {&Preferences::categoriesChanged, &Preferences::newsletterAccountFilterChanged})
        connect(state.preferences(), signal, this, schedule);

    // Connected to listTaken ahead of announceTakenFeed(). Qt calls slots in the order of
    // connection, so the decoration is published before newslettersChanged goes out.
    const auto decorate = [this] { publishDecoration(); };
    // A message changed in place keeps its card: what the card shows beside
    // its rows is looked up anew once per feed.
    connect(&m_rows, &EmailListModel::listTaken, this, decorate);
    connect(state.tasks(), &TaskState::tasksChanged, this, decorate);
    connect(state.processing(), &ProcessingState::emailsBeingReassessedChanged, this, decorate);
    // Accounts trigger both a new read and this: cardDetails() looks accounts up live, so the tags
    // need not wait for the new feed.
    connect(state.accounts(), &AccountsState::accountsChanged, this, decorate);

    // A long feed's rows are prepared on a worker and taken over on a later
    // turn; the feed is announced once the rows hold it.
    connect(&m_rows, &EmailListModel::listTaken, this, &NewsletterFeedModel::announceTakenFeed);

    // Selecting a card through this signal opens the message; it does not touch m_selection.
    connect(this, &EmailCardHost::selectRequested, this, &NewsletterFeedModel::openNewsletter);
    connect(this, &EmailCardHost::recategorizeRequested, this, &NewsletterFeedModel::moveToCategoryRequested);
    // The first read does not wait for the timer, so a small mailbox is already filtered when the
    // constructor returns.
    refresh();
}

NewsletterFeedModel::~NewsletterFeedModel() = default;

void NewsletterFeedModel::refresh()
{
    // A read still scheduled would only repeat this one.
    m_refresh.stop();
    MailSelectorInputs inputs;
    inputs.accounts = m_state.accounts()->accounts();
    inputs.emails = m_state.mail()->emails();
    inputs.categories = m_state.preferences()->categories();
    // Has to happen before `inputs` is moved away below. The colours come from the same categories
    // as the filter.
    m_categoryColors = CategoryColors(inputs.categories);
    inputs.temporarilyExcludedEmailIds = m_state.mail()->temporarilyExcludedEmailIds();
    inputs.newsletterAccountFilter = m_state.preferences()->newsletterAccountFilter();
    // With 2000 emails the filter runs here, with 2001 on a worker. Storing false matters too: a
    // worker filter still running from an earlier read then finds its flag cleared and its feed is
    // dropped.
    m_awaitingFilter = inputs.emails.size() > filteredAtOnce;
    if (!m_awaitingFilter) {
        showFeed(MailSelectors(std::move(inputs)).filteredNewsletters());
        return;
    }
    // Stays set through both the filtering and the preparation of the rows, until announceFeed()
    // clears it.
    setReading(true);
    // Through a watcher, never a continuation: Qt 6.4 runs a continuation
    // attached to a task that has just finished twice, the second time with
    // its promise spent.
    m_filtering.setFuture(QtConcurrent::run(&workerPool(), [inputs = std::move(inputs)]() mutable {
        // The worker owns the snapshot moved into the lambda and never reads m_state, which may
        // change meanwhile. The lambda is mutable so that the snapshot can be moved on from here.
        return MailSelectors(std::move(inputs)).filteredNewsletters();
    }));
}

void NewsletterFeedModel::takeFilteredFeed()
{
    // A feed filtered at once meanwhile supersedes this one.
    if (!std::exchange(m_awaitingFilter, false))
        return;
    // The watcher has reported the end of the task, so result() returns without blocking.
    showFeed(m_filtering.result());
}

void NewsletterFeedModel::showFeed(EmailList feed)
{
    // Set before the hand-over: should the rows take the list within the call, listTaken arrives
    // before it returns, and announceTakenFeed() must already find the flag.
    m_awaitingFeed = true;
    m_rows.setEmailsInBackground(std::move(feed));
}

void NewsletterFeedModel::announceTakenFeed()
{
    // Clearing the flag while testing it gives one announcement per hand-over; a listTaken that no
    // showFeed() preceded announces nothing.
    if (std::exchange(m_awaitingFeed, false))
        announceFeed();
}

void NewsletterFeedModel::announceFeed()
{
    // Cleared first, so that whoever reacts to newslettersChanged no longer sees a read under way
    // and can take an empty feed at its word.
    setReading(false);
    Q_EMIT newslettersChanged();
    // The count takes only what is in the feed now, and rows may have moved.
    publishSelection();
}

// The text lives only in the rows, which get it before the signal, so a slot that reads
// searchText() or the empty texts sees the new value. Selected messages that the search hides
// remain selected and counted.
void NewsletterFeedModel::setSearchText(const QString& text)
{
    if (text == searchText())
        return;
    m_rows.setSearchText(text);
    Q_EMIT searchTextChanged();
    publishSelection();
}

void NewsletterFeedModel::setSortOrder(SortOrder order)
{
    if (order == sortOrder())
        return;
    // The enum value serves as the index into the orders of rowConfiguration(): DateAscending is 1
    // and picks "Oldest First".
    m_rows.setOrder(static_cast<int>(order));
    Q_EMIT sortOrderChanged();
    publishSelection();
}

void NewsletterFeedModel::setReading(bool reading)
{
    // The exchange stores the new value and yields the old one, so the signal goes out only on a
    // real change: two long reads in a row announce the start once.
    if (std::exchange(m_reading, reading) != reading)
        Q_EMIT readingChanged();
}

QStringList NewsletterFeedModel::sortTitles() const
{
    QStringList titles;
    for (const EmailListModel::Order& order : m_rows.configuration().orders)
        titles.append(order.title);
    return titles;
}

QString NewsletterFeedModel::emptySymbol() const
{
    return searchText().isEmpty() ? u"newspaper"_s : u"magnifyingglass"_s;
}

// Decided by the search text alone. A search in a feed that has no newsletters at all therefore
// also says "No Results".
QString NewsletterFeedModel::emptyTitle() const
{
    return searchText().isEmpty() ? u"No Newsletters"_s : u"No Results"_s;
}

QString NewsletterFeedModel::emptyMessage() const
{
    return searchText().isEmpty() ? u"Newsletters will appear here once emails are categorized."_s
                                  : u"No newsletters match your search."_s;
}

QuickLookService* NewsletterFeedModel::quickLookService() const
{
    return m_quickLook;
}

EmailWindowService* NewsletterFeedModel::windowService() const
{
    return m_windows;
}

// The service is not owned. The QPointer turns null when the service is destroyed, which is why
// each call on it is preceded by a test.
void NewsletterFeedModel::setQuickLookService(QuickLookService* service)
{
    if (service == m_quickLook)
        return;
    m_quickLook = service;
    Q_EMIT servicesChanged();
}

void NewsletterFeedModel::setWindowService(EmailWindowService* service)
{
    if (service == m_windows)
        return;
    m_windows = service;
    Q_EMIT servicesChanged();
}

// Walks the feed rather than the selection, since the selection may still hold keys of messages
// that have left: with three selected and one of them gone, two are returned. The search plays no
// part. Each call costs a pass over the feed unless nothing is selected, and selectionCount()
// makes the same pass.
QList<Email> NewsletterFeedModel::selectedNewsletters() const
{
    QList<Email> result;
    if (m_selection.selected().isEmpty())
        return result;
    for (const Email& email : newsletters()) {
        if (m_selection.isSelected(email.key()))
            result.append(email);
    }
    return result;
}

// Gives -1 when no message has the focus.
int NewsletterFeedModel::focusedRow() const
{
    return m_selection.focused() ? m_rows.rowOf(*m_selection.focused()) : -1;
}

bool NewsletterFeedModel::isSelected(const QString& id, const QString& accountId) const
{
    return m_selection.isSelected(keyOf(id, accountId));
}

bool NewsletterFeedModel::isFocused(const QString& id, const QString& accountId) const
{
    // An empty optional equals no key, so without a focus this is false for every card.
    return m_selection.focused() == keyOf(id, accountId);
}

CardDetails NewsletterFeedModel::cardDetails(const QString& id, const QString& accountId) const
{
    const EmailKey key = keyOf(id, accountId);
    // A position in newsletters(), the feed before search and sort, and not a row of the displayed
    // list.
    const int index = m_rows.indexOf(key);
    // A message that is no longer in the feed gets default details; at() below needs a valid
    // index.
    if (index < 0)
        return {};
    const Email& email = newsletters().at(index);
    CardDetails details;
    details.categoryColor = email.category ? m_categoryColors.colorOf(*email.category) : QColor();
    // With a single account the tag stays at its default, as it would tell no cards apart. It also
    // stays so when the message's account is not found.
    if (m_state.accounts()->accounts().size() >= 2) {
        if (const auto account = m_state.accounts()->account(email.providerAccountId))
            details.accountTag = enumToString(account->provider);
    }
    details.isReassessing = m_state.processing()->emailsBeingReassessed().contains(key);
    details.hasTask = m_state.tasks()->hasTaskFor(key);
    return details;
}

QVariantList NewsletterFeedModel::categoryEntries() const
{
    return EmailActionBar::categoryEntries(m_state.preferences()->categories());
}

bool NewsletterFeedModel::handleTap(const QString& id, const QString& accountId)
{
    return m_selection.handleTap(keyOf(id, accountId));
}

void NewsletterFeedModel::resetTapTiming()
{
    m_selection.resetTapTiming();
}

void NewsletterFeedModel::toggleSelection(const QString& id, const QString& accountId)
{
    // `auto` takes a copy of the focus. A reference would follow the change made on the next line,
    // and selectionUpdated() would compare the new focus with itself and never scroll.
    const auto before = m_selection.focused();
    m_selection.toggleSelection(keyOf(id, accountId));
    selectionUpdated(before);
}

void NewsletterFeedModel::singleSelection(const QString& id, const QString& accountId)
{
    const auto before = m_selection.focused();
    m_selection.singleSelection(keyOf(id, accountId));
    selectionUpdated(before);
}

void NewsletterFeedModel::rangeSelection(const QString& id, const QString& accountId)
{
    const auto before = m_selection.focused();
    // The range is taken over the keys as displayed, so it follows the current search and order.
    m_selection.rangeSelection(keyOf(id, accountId), m_rows.visibleKeys());
    selectionUpdated(before);
}

// Asks for this one message, whatever is selected; archiveShortcut() is the one that goes by the
// selection.
void NewsletterFeedModel::archiveSingleEmail(const QString& id, const QString& accountId)
{
    Q_EMIT archiveRequested(id, accountId);
}

void NewsletterFeedModel::toggleReadStatus(const QString& id, const QString& accountId)
{
    Q_EMIT toggleReadRequested(id, accountId);
}

void NewsletterFeedModel::createTask(const QString& id, const QString& accountId)
{
    Q_EMIT createTaskRequested(id, accountId);
}

void NewsletterFeedModel::selectAllVisible()
{
    m_selection.replaceSelection(m_rows.visibleKeys());
    // Passing the current focus as the earlier one makes the comparison in selectionUpdated() come
    // out equal, so the selection is published without scrolling. The other bulk changes below do
    // the same.
    selectionUpdated(m_selection.focused());
}

void NewsletterFeedModel::clearSelection()
{
    m_selection.clearSelection();
    selectionUpdated(m_selection.focused());
}

void NewsletterFeedModel::deselectAll()
{
    m_selection.replaceSelection({});
    selectionUpdated(m_selection.focused());
}

void NewsletterFeedModel::openNewsletter(const QString& id, const QString& accountId)
{
    // Quick Look is closed even when there is no window service to open the message with.
    if (m_quickLook)
        m_quickLook->dismiss();
    if (!m_windows)
        return;
    QList<EmailKey> feed;
    feed.reserve(newsletters().size());
    for (const Email& email : newsletters())
        feed.append(email.key());
    // Set before open() and for the same opener, so that the list to walk through is in place when
    // the window opens.
    m_windows->setNavigationContext(EmailWindowService::Opener::Newsletters, feed);
    m_windows->open(keyOf(id, accountId), EmailWindowService::Opener::Newsletters);
}

void NewsletterFeedModel::toggleQuickLook(const QString& id, const QString& accountId)
{
    if (m_quickLook)
        m_quickLook->toggle(id, accountId);
}

// Steps through the displayed keys only. The view scrolls if the focus moved; a step that leaves
// it where it was just publishes the selection.
void NewsletterFeedModel::moveFocus(bool down, bool shift)
{
    const auto before = m_selection.focused();
    m_selection.handleArrowKeyNavigation(down ? ArrowDirection::down : ArrowDirection::up, shift, m_rows.visibleKeys());
    selectionUpdated(before);
}

void NewsletterFeedModel::clearAllSelectionState()
{
    m_selection.clearAllButFocus();
    selectionUpdated(m_selection.focused());
}

void NewsletterFeedModel::selectAll()
{
    m_selection.selectAll(m_rows.visibleKeys());
    selectionUpdated(m_selection.focused());
}

void NewsletterFeedModel::escapePressed()
{
    const auto focused = focusedDisplayed();
    // While Quick Look is showing and the focused message is displayed, Escape goes to Quick Look
    // and leaves the selection alone. In all other cases it clears the selection.
    if (focused && m_quickLook && m_quickLook->isShowing()) {
        toggleQuickLook(focused->id, accountText(*focused));
        return;
    }
    clearAllSelectionState();
}

void NewsletterFeedModel::spacePressed()
{
    if (const auto focused = focusedDisplayed())
        toggleQuickLook(focused->id, accountText(*focused));
}

void NewsletterFeedModel::xPressed()
{
    if (const auto focused = focusedDisplayed())
        toggleSelection(focused->id, accountText(*focused));
}

void NewsletterFeedModel::returnPressed()
{
    // The single selected message wins over the focus: with one message selected and another
    // focused, Return opens the selected one. With two selected it falls back to the focused one.
    auto target = singleSelectedDisplayed();
    if (!target)
        target = focusedDisplayed();
    if (target)
        openNewsletter(target->id, accountText(*target));
}

// One displayed selected message is requested by its id, two or more as a bulk request that
// carries no ids. A single selected message hidden by the search triggers nothing: the first test
// fails and the count is 1.
void NewsletterFeedModel::archiveShortcut()
{
    if (const auto single = singleSelectedDisplayed())
        Q_EMIT archiveRequested(single->id, accountText(*single));
    else if (selectionCount() >= 2)
        Q_EMIT bulkArchiveRequested();
}

void NewsletterFeedModel::editLabelsShortcut()
{
    // Labels are edited for one message at a time; with several selected the shortcut does
    // nothing.
    if (const auto single = singleSelectedDisplayed())
        Q_EMIT editLabelsRequested(single->id, accountText(*single));
}

void NewsletterFeedModel::toggleReadShortcut()
{
    // One message has its status toggled, whereas several are requested to be marked as read,
    // whatever their present status.
    if (const auto single = singleSelectedDisplayed())
        Q_EMIT toggleReadRequested(single->id, accountText(*single));
    else if (selectionCount() >= 2)
        Q_EMIT bulkMarkReadRequested();
}

// The reverse of accountText(); fromString() accepts the text with or without braces. Text that is
// not a UUID gives a null one, and so a key under the null account.
EmailKey NewsletterFeedModel::keyOf(const QString& id, const QString& accountId)
{
    return {id, QUuid::fromString(accountId)};
}

QString NewsletterFeedModel::accountText(const EmailKey& key)
{
    return key.providerAccountId.toString(QUuid::WithoutBraces);
}

// The focus outlives the displayed list, so the keys that act on it go through here and ignore a
// message that the search hides or that has left the feed.
std::optional<EmailKey> NewsletterFeedModel::focusedDisplayed() const
{
    const auto& focused = m_selection.focused();
    if (!focused || !m_rows.isVisible(*focused))
        return std::nullopt;
    return focused;
}

std::optional<EmailKey> NewsletterFeedModel::singleSelectedDisplayed() const
{
    const QList<Email> selected = selectedNewsletters();
    // Selected messages hidden by the search count towards the size: one displayed and one hidden
    // make two, and no single message is returned.
    if (selected.size() != 1 || !m_rows.isVisible(selected.constFirst().key()))
        return std::nullopt;
    return selected.constFirst().key();
}

void NewsletterFeedModel::selectionUpdated(const std::optional<EmailKey>& focusBefore)
{
    publishSelection();
    if (m_selection.focused() == focusBefore)
        return;
    KeyboardNavigationHelpers::scrollToFocused(m_selection.focused(), [this](const EmailKey& focused) {
        // The row is looked up when the callback runs; a focused message without a row causes no
        // scrolling.
        const int row = m_rows.rowOf(focused);
        if (row >= 0)
            Q_EMIT scrollToRow(row);
    });
}

} // namespace qm
