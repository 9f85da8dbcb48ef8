/*
 * Joins the newsletter feed to the actions that work on it and keeps the tab's mode and selected
 * count. Requests raised by the feed's rows go by signal straight to the actions object, while
 * toolbar actions arrive as text and are handed to the feed, the actions object or the view. Both
 * reach the same selection, which the feed owns and the actions object sees through three
 * callbacks. Changes in the feed come back as count signals.
 */
#include "ui/newsletters/NewslettersTabModel.h"

#include "app/AppContext.h"
#include "models/Email.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/state/UiContext.h"

#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

NewslettersTabModel::Dependencies newslettersTabDependencies()
{
    const AppContext& context = UiContext::appContext();
    // The values are matched to the struct's fields by position, so a change in the field order
    // must be repeated here. The two nulls are the preview and window services.
    return {context.appState(), nullptr, nullptr, {}, NewsletterFeedActions::dependenciesOf(context)};
}

NewsletterFeedActions::Selection feedSelection(NewsletterFeedModel* feed)
{
    // The callbacks hold the bare feed pointer and ask the feed at each call, so they give the
    // selection of that moment, and the feed must be alive when they run.
    return {[feed] { return feed->selectedNewsletters(); }, [feed] { return feed->selectionCount(); },
            [feed] { feed->clearSelection(); }};
}

} // namespace

NewslettersTabModel::NewslettersTabModel(QObject* parent)
    : NewslettersTabModel(newslettersTabDependencies(), parent)
{
}

// m_feed has to be declared before m_actions in the class, because members are initialised in
// declaration order and feedSelection reads m_feed. Both objects are children of this model, which
// deletes them.
NewslettersTabModel::NewslettersTabModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_feed(new NewsletterFeedModel(dependencies.state, dependencies.quickLook, dependencies.windows,
                                     std::move(dependencies.clock), this))
    , m_actions(new NewsletterFeedActions(dependencies.actions, feedSelection(m_feed), this))
{
    wireFeed();
}

NewslettersTabModel::~NewslettersTabModel() = default;

void NewslettersTabModel::wireFeed()
{
    NewsletterFeedActions* actions = m_actions;
    connect(m_feed, &NewsletterFeedModel::archiveRequested, actions, &NewsletterFeedActions::archiveSingleEmail);
    connect(m_feed, &NewsletterFeedModel::toggleReadRequested, actions, &NewsletterFeedActions::toggleReadStatus);
    connect(m_feed, &NewsletterFeedModel::moveToCategoryRequested, actions,
            &NewsletterFeedActions::recategorizeNewsletter);
    connect(m_feed, &NewsletterFeedModel::createTaskRequested, actions,
            &NewsletterFeedActions::createTaskFromNewsletter);
    connect(m_feed, &NewsletterFeedModel::bulkArchiveRequested, actions, &NewsletterFeedActions::requestBulkArchive);
    connect(m_feed, &NewsletterFeedModel::bulkMarkReadRequested, actions, &NewsletterFeedActions::bulkMarkAsRead);
    connect(m_feed, &NewsletterFeedModel::newslettersChanged, this, &NewslettersTabModel::countsChanged);
    // A changed feed can change how many newsletters are selected, so the count is read again here
    // as well as on selectionChanged.
    connect(m_feed, &NewsletterFeedModel::newslettersChanged, this, &NewslettersTabModel::updateSelectedCount);
    connect(m_feed, &NewsletterFeedModel::selectionChanged, this, &NewslettersTabModel::updateSelectedCount);
}

void NewslettersTabModel::updateSelectedCount()
{
    // The last count is remembered so that the two signals feeding this slot cause a notification
    // only when the number differs.
    const int count = m_feed->selectionCount();
    if (count == m_selectedCount)
        return;
    m_selectedCount = count;
    Q_EMIT selectedCountChanged();
}

void NewslettersTabModel::setViewModeIndex(int index)
{
    // The bound relies on senders being the last enumerator: 2 is accepted, while -1 and 3 are
    // dropped before the cast.
    if (index < 0 || index > static_cast<int>(NewsletterViewMode::Mode::senders))
        return;
    setViewMode(static_cast<NewsletterViewMode::Mode>(index));
}

void NewslettersTabModel::setViewMode(NewsletterViewMode::Mode mode)
{
    if (mode == m_viewMode)
        return;
    // The mode is stored before the feed is touched, so code that runs in response to the feed's
    // changes already reads the new mode.
    m_viewMode = mode;
    if (mode == NewsletterViewMode::Mode::feed)
        m_feed->resetSortOrder();
    else
        m_feed->clearSelection();
    Q_EMIT viewModeChanged();
}

QVariantList NewslettersTabModel::viewModes()
{
    using NewsletterViewMode::Mode;
    QVariantList modes;
    for (const Mode mode : {Mode::feed, Mode::management, Mode::senders}) {
        modes.append(QVariantMap{{u"title"_s, NewsletterViewMode::title(mode)},
                                 {u"symbol"_s, NewsletterViewMode::symbol(mode)}});
    }
    return modes;
}

QString NewslettersTabModel::subtitle() const
{
    return NewsletterViewMode::subtitle(m_viewMode);
}

int NewslettersTabModel::totalCount() const
{
    return m_feed->newsletterCount();
}

int NewslettersTabModel::unreadCount() const
{
    // Counted afresh at each read, in one pass over the feed; countsChanged tells bindings when to
    // read again.
    const EmailList& feed = m_feed->newsletters();
    return static_cast<int>(
        std::count_if(feed.cbegin(), feed.cend(), [](const Email& email) { return !email.isRead; }));
}

QStringList NewslettersTabModel::toolbarActions()
{
    return {u"selectAll"_s,      u"deselectAll"_s, u"markRead"_s, u"archive"_s,
            u"moveToCategory"_s, u"reassess"_s,    u"markSpam"_s, u"delete"_s};
}

void NewslettersTabModel::triggerToolbarAction(const QString& action)
{
    // These texts must match toolbarActions() letter for letter; any other text does nothing.
    // Moving to a category only asks the view for its picker, as the target is not known yet.
    if (action == u"selectAll")
        m_feed->selectAllVisible();
    else if (action == u"deselectAll")
        m_feed->deselectAll();
    else if (action == u"markRead")
        m_actions->bulkMarkAsRead();
    else if (action == u"archive")
        m_actions->requestBulkArchive();
    else if (action == u"moveToCategory")
        Q_EMIT categoryPickerRequested();
    else if (action == u"reassess")
        m_actions->requestReassess();
    else if (action == u"markSpam")
        m_actions->requestSpam();
    else if (action == u"delete")
        m_actions->requestDelete();
}

} // namespace qm
