#pragma once

#include "models/EmailCategory.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"
#include "models/SearchResult.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace qm {

class AppState;
class EmailRecategorisation;
class EmailSearchService;
struct EmailSearchResponse;
class EmailWindowService;
class SearchResultListModel;

// The search window: a free-text query over the loaded mail of the active
// accounts, answered by the local model through the search service; the
// ranked hits; follow-up queries that refine the hits on screen; a hit opened
// in its message window with the hits as the list its Previous and Next
// walk; and every hit moved into one category as the user's own correction.
// Nothing of a search outlives the window except what that move writes.
//
// The messages a search may look at are worked out when it starts (on a
// worker, from the mail list of that moment); the count the "All" scope shows
// once per change of the mail list, the exclusions or the accounts.
class EmailSearchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/reading/EmailWindowService.h")
    Q_MOC_INCLUDE("ui/search/SearchResultListModel.h")
    Q_PROPERTY(
        qm::EmailWindowService* windowService READ windowService WRITE setWindowService NOTIFY windowServiceChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchStateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY searchStateChanged)
    Q_PROPERTY(bool isFollowUp READ isFollowUp NOTIFY searchStateChanged)
    Q_PROPERTY(bool resultsRefined READ resultsRefined NOTIFY searchStateChanged)
    Q_PROPERTY(Content content READ content NOTIFY searchStateChanged)
    Q_PROPERTY(int queryCount READ queryCount NOTIFY searchStateChanged)
    Q_PROPERTY(QString queryCountText READ queryCountText NOTIFY searchStateChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY searchStateChanged)
    Q_PROPERTY(QString resultCountText READ resultCountText NOTIFY searchStateChanged)
    Q_PROPERTY(QString coverageText READ coverageText NOTIFY searchStateChanged)
    Q_PROPERTY(qm::SearchResultListModel* results READ results CONSTANT)
    Q_PROPERTY(int searchScope READ searchScope WRITE setSearchScope NOTIFY searchScopeChanged)
    Q_PROPERTY(int scopeIndex READ scopeIndex WRITE setScopeIndex NOTIFY searchScopeChanged)
    Q_PROPERTY(QStringList scopeTexts READ scopeTexts NOTIFY scopeTextsChanged)
    Q_PROPERTY(int allCount READ allCount NOTIFY scopeTextsChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(bool showingRecategorizeSheet READ showingRecategorizeSheet NOTIFY recategorizeSheetChanged)
    Q_PROPERTY(QString selectedCategoryName READ selectedCategoryName NOTIFY recategorizeSheetChanged)
    Q_PROPERTY(QColor selectedCategoryColor READ selectedCategoryColor NOTIFY recategorizeSheetChanged)
    Q_PROPERTY(bool selectedCategoryHasDescription READ selectedCategoryHasDescription NOTIFY recategorizeSheetChanged)
    Q_PROPERTY(QString selectedCategoryDescription READ selectedCategoryDescription NOTIFY recategorizeSheetChanged)
    Q_PROPERTY(QString recategorizeTitle READ recategorizeTitle NOTIFY searchStateChanged)
    Q_PROPERTY(QString recategorizeExplanation READ recategorizeExplanation NOTIFY searchStateChanged)

public:
    // What the content area shows; the first that applies: the error, the
    // search under way, the hits, a search that found nothing, the invitation.
    enum class Content { Error, Searching, Results, NoResults, Empty };
    Q_ENUM(Content)

    static constexpr int maxResults = 50;
    static constexpr std::array scopeValues{100, 250, 500};

    struct Dependencies
    {
        AppState& state;
        const EmailSearchService& search;
        // The user's own move of a message into a category.
        EmailRecategorisation& recategorisation;
    };

    // Over the screens' application context.
    explicit EmailSearchViewModel(QObject* parent = nullptr);
    explicit EmailSearchViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~EmailSearchViewModel() override;

    // The messages a search may look at: those of `emails`, in their order,
    // of an account in `accounts` and not hidden by `excluded`.
    [[nodiscard]] static EmailList activeAccountEmails(const EmailList& emails, const QSet<QUuid>& accounts,
                                                       const QSet<EmailKey>& excluded);

    [[nodiscard]] EmailWindowService* windowService() const;
    void setWindowService(EmailWindowService* windows);

    [[nodiscard]] const QString& searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);
    [[nodiscard]] bool isSearching() const { return m_isSearching; }
    [[nodiscard]] QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] bool isFollowUp() const { return m_isFollowUp; }
    // The hits on screen came from a query that refined earlier hits.
    [[nodiscard]] bool resultsRefined() const { return m_resultsRefined; }
    [[nodiscard]] Content content() const;
    [[nodiscard]] const QStringList& conversationHistory() const { return m_conversationHistory; }
    [[nodiscard]] int queryCount() const { return static_cast<int>(m_conversationHistory.size()); }
    // "1 query", "2 queries".
    [[nodiscard]] QString queryCountText() const;
    [[nodiscard]] int resultCount() const { return static_cast<int>(searchResults().size()); }
    // "1 result", "12 results".
    [[nodiscard]] QString resultCountText() const;
    // "Searched 212 of 500 emails" when the last search had to leave messages
    // out to fit the model's context; empty when it searched all it was to.
    [[nodiscard]] QString coverageText() const;
    [[nodiscard]] SearchResultListModel* results() const { return m_results; }
    [[nodiscard]] const QList<SearchResult>& searchResults() const;

    [[nodiscard]] int searchScope() const { return m_searchScope; }
    void setSearchScope(int scope);
    // The picker's entry of the scope: 100, 250 and 500 their own, any other
    // scope the "All" entry.
    [[nodiscard]] int scopeIndex() const;
    // Picking "All" takes the count of that moment as the scope.
    void setScopeIndex(int index);
    [[nodiscard]] QStringList scopeTexts() const;
    [[nodiscard]] int allCount() const { return static_cast<int>(m_allCount); }

    // The categories of the "Recategorize All" menu: {id, name, color}.
    [[nodiscard]] QVariantList categories() const;
    [[nodiscard]] bool showingRecategorizeSheet() const { return m_selectedCategory.has_value(); }
    [[nodiscard]] QString selectedCategoryName() const;
    [[nodiscard]] QColor selectedCategoryColor() const;
    [[nodiscard]] bool selectedCategoryHasDescription() const;
    [[nodiscard]] QString selectedCategoryDescription() const;
    // The confirmation's title and explanation: "Recategorize 2 Emails?",
    // "All 2 search results will be recategorized as:", for one hit
    // "Recategorize 1 Email?", "The search result will be recategorized as:".
    [[nodiscard]] QString recategorizeTitle() const;
    [[nodiscard]] QString recategorizeExplanation() const;

    // Searches for the query as typed; nothing while a search runs or for
    // an empty query. In follow-up mode the hits on screen are refined.
    Q_INVOKABLE void performSearch();
    // The error panel's "Try Again": the same query once more.
    Q_INVOKABLE void tryAgain();
    // The field's clear button: the text, the hits and the error go, and the
    // next query starts afresh; the queries of the chain stay listed.
    Q_INVOKABLE void clear();
    // "Reset": back to a fresh window.
    Q_INVOKABLE void resetSearch();
    // "Refine": the next query refines the hits.
    Q_INVOKABLE void refine();
    // Opens the hit at `row` in its message window, the hits as its list.
    Q_INVOKABLE void openResult(int row);

    // The confirmation of moving every hit into the category with this id.
    Q_INVOKABLE void chooseCategory(const QString& categoryId);
    Q_INVOKABLE void cancelRecategorize();
    Q_INVOKABLE void confirmRecategorize();
    // Moves every hit whose message (id, account) is still loaded into
    // `category`, in list order, as the user's own correction: the loaded
    // message, the store, the learning and the provider. The hits keep the
    // messages as they were found.
    void recategorizeResults(const EmailCategory& category);

Q_SIGNALS:
    void windowServiceChanged();
    void searchQueryChanged();
    void searchStateChanged();
    void searchScopeChanged();
    void scopeTextsChanged();
    void categoriesChanged();
    void recategorizeSheetChanged();
    // The query field is to take the keyboard focus.
    void queryFocusRequested();
    // A search ended, with hits or none, or failed.
    void searchFinished();

private:
    struct Snapshot
    {
        EmailList emails;
        QSet<QUuid> accounts;
        QSet<EmailKey> excluded;
    };

    [[nodiscard]] Snapshot snapshot() const;
    void scheduleRecount();
    void recount();
    void setResults(const QList<SearchResult>& results);
    void searchSucceeded(const EmailSearchResponse& response, bool refined);
    void searchFailed(const QString& query, const QString& message);
    [[nodiscard]] static QCoro::Task<void> runSearch(QPointer<EmailSearchViewModel> self,
                                                     const EmailSearchService& service, QString query,
                                                     Snapshot snapshot, qsizetype scope,
                                                     std::optional<QList<SearchResult>> previous,
                                                     QStringList earlierQueries);

    AppState& m_state;
    const EmailSearchService& m_search;
    EmailRecategorisation& m_recategorisation;
    QPointer<EmailWindowService> m_windows;
    SearchResultListModel* m_results;

    QString m_searchQuery;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    int m_searchScope = scopeValues[0];
    QStringList m_conversationHistory;
    bool m_isFollowUp = false;
    bool m_resultsRefined = false;
    // The last search ended without hits and nothing has been cleared since.
    bool m_foundNothing = false;
    // How many messages the last search was to search, and how many it did.
    qsizetype m_requestedCount = 0;
    qsizetype m_searchedCount = 0;
    std::optional<EmailCategory> m_selectedCategory;
    qsizetype m_allCount = 0;
    bool m_recountPending = false;
};

} // namespace qm
