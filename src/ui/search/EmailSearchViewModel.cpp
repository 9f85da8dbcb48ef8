/*
 * Runs a search over a snapshot of the loaded mail and turns the outcome into the state the window
 * shows. performSearch() records the query and starts the runSearch() coroutine, which filters on
 * a worker, awaits the service and reports to searchSucceeded() or searchFailed(). Hits switch on
 * follow-up mode, in which the next search hands them back to the service to be refined. Beside
 * this, mail and account changes schedule a deferred count for the "All" scope, and a chosen
 * category is held until the bulk move of the hits is confirmed or cancelled.
 */
#include "ui/search/EmailSearchViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "services/search/EmailSearchService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/editors/ColorConversion.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/search/SearchResultListModel.h"
#include "ui/state/UiContext.h"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

EmailSearchViewModel::EmailSearchViewModel(QObject* parent)
    : EmailSearchViewModel({UiContext::appContext().appState(), UiContext::appContext().emailSearchService(),
                            UiContext::appContext().recategorisation()},
                           parent)
{
}

// The dependencies are kept as references and have to outlive this object.
EmailSearchViewModel::EmailSearchViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_search(dependencies.search)
    , m_recategorisation(dependencies.recategorisation)
    , m_results(new SearchResultListModel(this))
{
    MailState* mail = m_state.mail();
    connect(mail, &MailState::emailsChanged, this, &EmailSearchViewModel::scheduleRecount);
    connect(mail, &MailState::temporarilyExcludedEmailIdsChanged, this, &EmailSearchViewModel::scheduleRecount);
    connect(m_state.accounts(), &AccountsState::accountsChanged, this, &EmailSearchViewModel::scheduleRecount);
    connect(m_state.preferences(), &Preferences::categoriesChanged, this, [this] {
        m_results->setCategories(m_state.preferences()->categories());
        Q_EMIT categoriesChanged();
    });
    // Counted directly and not through the timer, so allCount() is right as soon as the object
    // exists.
    recount();
}

EmailSearchViewModel::~EmailSearchViewModel() = default;

EmailList EmailSearchViewModel::activeAccountEmails(const EmailList& emails, const QSet<QUuid>& accounts,
                                                    const QSet<EmailKey>& excluded)
{
    EmailList kept;
    kept.reserve(emails.size());
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const Email& email = emails.at(i);
        if (accounts.contains(email.providerAccountId) && !excluded.contains(email.key()))
            kept.append(emails.shared(i));
    }
    return kept;
}

EmailWindowService* EmailSearchViewModel::windowService() const
{
    // Null again once the service is destroyed, since the pointer is guarded; openResult() checks
    // for that.
    return m_windows;
}

void EmailSearchViewModel::setWindowService(EmailWindowService* windows)
{
    if (windows == m_windows)
        return;
    m_windows = windows;
    Q_EMIT windowServiceChanged();
}

void EmailSearchViewModel::setSearchQuery(const QString& query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
}

EmailSearchViewModel::Content EmailSearchViewModel::content() const
{
    // A failed refinement leaves the earlier hits in the model, so the error has to be tested
    // before them.
    if (m_errorMessage)
        return Content::Error;
    if (m_isSearching)
        return Content::Searching;
    if (!searchResults().isEmpty())
        return Content::Results;
    return m_foundNothing ? Content::NoResults : Content::Empty;
}

QString EmailSearchViewModel::queryCountText() const
{
    return countText(m_conversationHistory.size(), u"query", u"queries");
}

QString EmailSearchViewModel::resultCountText() const
{
    return countText(searchResults().size(), u"result", u"results");
}

QString EmailSearchViewModel::coverageText() const
{
    // Both counts are 0 before the first search and after clear(), which gives the empty text as
    // well.
    if (m_searchedCount >= m_requestedCount)
        return {};
    return u"Searched "_s + numberText(m_searchedCount) + u" of "_s + countText(m_requestedCount, u"email", u"emails");
}

const QList<SearchResult>& EmailSearchViewModel::searchResults() const
{
    return m_results->results();
}

void EmailSearchViewModel::setSearchScope(int scope)
{
    if (scope == m_searchScope)
        return;
    m_searchScope = scope;
    Q_EMIT searchScopeChanged();
}

int EmailSearchViewModel::scopeIndex() const
{
    // For a scope that is not listed, the search ends at cend() and the index is 3, the position
    // at which scopeTexts() puts "All".
    const auto found = std::find(scopeValues.cbegin(), scopeValues.cend(), m_searchScope);
    return static_cast<int>(found - scopeValues.cbegin());
}

void EmailSearchViewModel::setScopeIndex(int index)
{
    // Valid indexes are 0 to 3: the size itself passes the check because one past the three fixed
    // values is the "All" entry. Anything else leaves the scope alone.
    if (index < 0 || index > static_cast<int>(scopeValues.size()))
        return;
    const bool all = index == static_cast<int>(scopeValues.size());
    setSearchScope(all ? allCount() : scopeValues.at(index));
}

QStringList EmailSearchViewModel::scopeTexts() const
{
    QStringList texts;
    for (const int value : scopeValues)
        texts.append(countText(value, u"email", u"emails"));
    texts.append(u"All ("_s + numberText(m_allCount) + u')');
    return texts;
}

QVariantList EmailSearchViewModel::categories() const
{
    QVariantList list;
    for (const EmailCategory& category : m_state.preferences()->categories()) {
        list.append(QVariantMap{{u"id"_s, upperId(category.id)},
                                {u"name"_s, category.name},
                                {u"color"_s, ColorConversion::categoryColor(category.colorHex)}});
    }
    return list;
}

QString EmailSearchViewModel::selectedCategoryName() const
{
    return m_selectedCategory ? m_selectedCategory->name : QString();
}

QColor EmailSearchViewModel::selectedCategoryColor() const
{
    return ColorConversion::categoryColor(m_selectedCategory ? m_selectedCategory->colorHex : QString());
}

bool EmailSearchViewModel::selectedCategoryHasDescription() const
{
    return m_selectedCategory && m_selectedCategory->description.has_value();
}

QString EmailSearchViewModel::selectedCategoryDescription() const
{
    return m_selectedCategory ? m_selectedCategory->description.value_or(QString()) : QString();
}

QString EmailSearchViewModel::recategorizeTitle() const
{
    return u"Recategorize "_s + countText(resultCount(), u"Email", u"Emails") + u'?';
}

QString EmailSearchViewModel::recategorizeExplanation() const
{
    // One hit needs a sentence of its own, as "All 1 search result" would read wrongly.
    if (resultCount() == 1)
        return u"The search result will be recategorized as:"_s;
    return u"All "_s + countText(resultCount(), u"search result", u"search results") + u" will be recategorized as:"_s;
}

void EmailSearchViewModel::performSearch()
{
    if (m_isSearching || m_searchQuery.isEmpty())
        return;
    // The text can be edited while the search runs, so the query is fixed here for the history,
    // the service and the comparison in searchFailed().
    const QString query = m_searchQuery;
    m_isSearching = true;
    m_errorMessage.reset();
    // A follow-up extends the chain, any other query restarts it. Refining "invoices" with "from
    // May" makes the history {invoices, from May}; the service gets the query "from May" and, as
    // earlier queries, the list without its last entry, {invoices}.
    if (m_isFollowUp)
        m_conversationHistory.append(query);
    else
        m_conversationHistory = {query};
    Q_EMIT searchStateChanged();

    // Stays without a value for a fresh search; runSearch() tells a refinement by whether a list
    // is present, not by what it holds.
    std::optional<QList<SearchResult>> previous;
    if (m_isFollowUp)
        previous = searchResults();
    (void)runSearch(this, m_search, query, snapshot(), m_searchScope, std::move(previous),
                    m_conversationHistory.mid(0, m_conversationHistory.size() - 1));
}

EmailSearchViewModel::Snapshot EmailSearchViewModel::snapshot() const
{
    // The worker reads these values and not the state itself, which may change while it filters.
    return {m_state.mail()->emails(), m_state.accounts()->activeAccountIds(),
            m_state.mail()->temporarilyExcludedEmailIds()};
}

// Static with a guarded `self`, because the view model can be destroyed during either co_await;
// the outcome is then dropped. The other parameters are taken by value so that they live in the
// coroutine's frame, where references to the caller's locals would dangle. Only `service` is a
// reference and has to outlive the search.
QCoro::Task<void> EmailSearchViewModel::runSearch(QPointer<EmailSearchViewModel> self,
                                                  const EmailSearchService& service, QString query, Snapshot snapshot,
                                                  qsizetype scope, std::optional<QList<SearchResult>> previous,
                                                  QStringList earlierQueries)
{
    const bool refined = previous.has_value();
    try {
        // Filtering tens of thousands of messages, and the copies the search
        // works on, are left to a worker.
        auto gather = [snapshot = std::move(snapshot)] {
            return activeAccountEmails(snapshot.emails, snapshot.accounts, snapshot.excluded).toList();
        };
        QList<Email> emails = co_await runInBackground(std::move(gather));
        // The query is not moved, since the failure path still needs it; the messages and the
        // previous hits are not used again.
        EmailSearchResponse response = co_await service.searchEmails(query, std::move(emails), scope, maxResults,
                                                                     std::move(previous), earlierQueries);
        if (self)
            self->searchSucceeded(response, refined);
    } catch (const std::exception& failure) {
        if (self)
            self->searchFailed(query, errorDescription(failure));
    }
}

void EmailSearchViewModel::searchSucceeded(const EmailSearchResponse& response, bool refined)
{
    setResults(response.results);
    m_resultsRefined = refined && !response.results.isEmpty();
    m_isSearching = false;
    // Without hits, even after a refinement, the next query starts a new chain.
    m_isFollowUp = !response.results.isEmpty();
    m_foundNothing = response.results.isEmpty();
    m_requestedCount = response.requestedCount;
    m_searchedCount = response.searchedCount;
    // The text is cleared on success only, so that after a failure tryAgain() still has it. The
    // flags are set by now, so a handler of searchQueryChanged already finds the new state.
    setSearchQuery(QString());
    Q_EMIT searchStateChanged();
    Q_EMIT searchFinished();
}

void EmailSearchViewModel::searchFailed(const QString& query, const QString& message)
{
    m_errorMessage = message;
    m_isSearching = false;
    // Takes back the entry performSearch() added, so that a retry does not list the query twice:
    // {a, b} becomes {a}, and trying b again gives {a, b}. The comparison covers a history that
    // resetSearch() emptied in the meantime.
    if (!m_conversationHistory.isEmpty() && m_conversationHistory.constLast() == query)
        m_conversationHistory.removeLast();
    Q_EMIT searchStateChanged();
    Q_EMIT searchFinished();
}

void EmailSearchViewModel::setResults(const QList<SearchResult>& results)
{
    m_results->setResults(results, m_state.preferences()->categories());
}

void EmailSearchViewModel::tryAgain()
{
    // performSearch() also drops the error, but returns early if the text has been emptied; the
    // error panel has to go in that case too.
    m_errorMessage.reset();
    Q_EMIT searchStateChanged();
    performSearch();
}

void EmailSearchViewModel::clear()
{
    setSearchQuery(QString());
    setResults({});
    m_errorMessage.reset();
    // Refining an emptied list could find nothing: the next query starts afresh.
    m_isFollowUp = false;
    m_resultsRefined = false;
    m_foundNothing = false;
    m_requestedCount = 0;
    m_searchedCount = 0;
    Q_EMIT searchStateChanged();
}

void EmailSearchViewModel::resetSearch()
{
    // Emptied before clear(), because the searchStateChanged sent there announces the new query
    // count as well.
    m_conversationHistory.clear();
    clear();
}

void EmailSearchViewModel::refine()
{
    // The hits and the history stay, as the next performSearch() passes them on as the previous
    // hits and the earlier queries.
    m_isFollowUp = true;
    setSearchQuery(QString());
    Q_EMIT searchStateChanged();
    Q_EMIT queryFocusRequested();
}

void EmailSearchViewModel::openResult(int row)
{
    const QList<SearchResult>& results = searchResults();
    if (!m_windows || row < 0 || row >= results.size())
        return;
    // One key per hit in the same order, so the row checked against the hits is valid for the keys
    // too.
    QList<EmailKey> keys;
    keys.reserve(results.size());
    for (const SearchResult& result : results)
        keys.append(result.email.key());
    m_windows->setNavigationContext(EmailWindowService::Opener::Search, keys);
    m_windows->open(keys.at(row), EmailWindowService::Opener::Search);
}

void EmailSearchViewModel::chooseCategory(const QString& categoryId)
{
    // Reads the upper-case form without braces that categories() hands out. An id that matches no
    // category leaves the selection as it was and sends no signal.
    const QUuid id(categoryId);
    for (const EmailCategory& category : m_state.preferences()->categories()) {
        if (category.id == id) {
            // A copy, so a category edited or deleted later does not change the open confirmation.
            m_selectedCategory = category;
            Q_EMIT recategorizeSheetChanged();
            return;
        }
    }
}

void EmailSearchViewModel::cancelRecategorize()
{
    if (!m_selectedCategory)
        return;
    m_selectedCategory.reset();
    Q_EMIT recategorizeSheetChanged();
}

void EmailSearchViewModel::confirmRecategorize()
{
    // Copied out of the member, because recategorizeResults() resets m_selectedCategory and still
    // uses the category's name after that.
    if (const std::optional<EmailCategory> category = m_selectedCategory)
        recategorizeResults(*category);
}

void EmailSearchViewModel::recategorizeResults(const EmailCategory& category)
{
    // A copy, so the loop does not depend on the model's list staying the same, whatever the moves
    // set off.
    const QList<SearchResult> results = searchResults();
    const MailState& mail = *m_state.mail();
    for (const SearchResult& result : results) {
        if (mail.indexOf(result.email.id, result.email.providerAccountId) >= 0)
            m_recategorisation.recategorizeEmail(result.email, category.name);
    }
    cancelRecategorize();
    AppLogger::llm().info(u"Recategorized %1 emails to '%2'"_s, results.size(), category.name);
}

void EmailSearchViewModel::scheduleRecount()
{
    // A categorisation run changes messages one by one: count once per turn.
    if (m_recountPending)
        return;
    // With 300 changes in one turn, the first sets the flag and starts the timer, and the other
    // 299 return above. As the timer's context, `this` keeps it from firing after the object is
    // destroyed.
    m_recountPending = true;
    QTimer::singleShot(0, this, &EmailSearchViewModel::recount);
}

void EmailSearchViewModel::recount()
{
    // Cleared before scopeTextsChanged goes out, so a mail change caused by one of its handlers
    // can schedule a new count.
    m_recountPending = false;
    const QSet<QUuid> accounts = m_state.accounts()->activeAccountIds();
    const QSet<EmailKey>& excluded = m_state.mail()->temporarilyExcludedEmailIds();
    qsizetype count = 0;
    for (const Email& email : m_state.mail()->emails()) {
        // The same rule as in activeAccountEmails(), so the number matches what a search would be
        // given. Testing for an empty set first saves building a key for each message.
        if (accounts.contains(email.providerAccountId) && (excluded.isEmpty() || !excluded.contains(email.key())))
            ++count;
    }
    // A change that keeps the number, such as a message moving to another category, does not make
    // the picker rebuild its texts.
    if (count == m_allCount)
        return;
    m_allCount = count;
    Q_EMIT scopeTextsChanged();
}

} // namespace qm
