#pragma once

#include "models/Email.h"
#include "ui/editors/CategoryColors.h"
#include "ui/emaillist/EmailCardHost.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/emaillist/EmailListSelection.h"

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;
class EmailWindowService;
class QuickLookService;

// The feed of the Newsletters tab: the newsletters of the state, narrowed by
// the search and put in one of three orders, with the selection, keyboard
// focus and click record that outlive the list on screen. Selection is by
// (id, account) and is never pruned; whatever acts on it or counts it takes
// only the selected messages that are in the feed now. Opening a message and
// Quick Look it does itself; every other action goes out as a request.
class NewsletterFeedModel : public EmailCardHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/reading/EmailWindowService.h")
    Q_MOC_INCLUDE("ui/reading/QuickLookService.h")

    Q_PROPERTY(qm::EmailListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int newsletterCount READ newsletterCount NOTIFY newslettersChanged)
    // A read of a long mailbox is under way: the feed shown is not yet the
    // state's, and an empty one says nothing.
    Q_PROPERTY(bool reading READ isReading NOTIFY readingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QStringList sortTitles READ sortTitles CONSTANT)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedRowChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY searchTextChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY searchTextChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY searchTextChanged)
    Q_PROPERTY(
        qm::QuickLookService* quickLookService READ quickLookService WRITE setQuickLookService NOTIFY servicesChanged)
    Q_PROPERTY(qm::EmailWindowService* windowService READ windowService WRITE setWindowService NOTIFY servicesChanged)

public:
    // In the order of the sort menu.
    enum class SortOrder { DateDescending, DateAscending, Sender };
    Q_ENUM(SortOrder)

    [[nodiscard]] static EmailListModel::Configuration rowConfiguration();

    // Over the screens' application context; the window and Quick Look
    // services come through their properties.
    explicit NewsletterFeedModel(QObject* parent = nullptr);
    // `state` must outlive the model; the services may be absent.
    NewsletterFeedModel(AppState& state, QuickLookService* quickLook, EmailWindowService* windows,
                        EmailListSelection::MonotonicClock clock, QObject* parent = nullptr);
    ~NewsletterFeedModel() override;

    [[nodiscard]] EmailListModel* rows() { return &m_rows; }
    // The feed before search and sort, in the state's order.
    [[nodiscard]] const EmailList& newsletters() const { return m_rows.emails(); }
    [[nodiscard]] int newsletterCount() const { return static_cast<int>(newsletters().size()); }
    [[nodiscard]] bool isReading() const { return m_reading; }
    // The feed as shown, searched and sorted.
    [[nodiscard]] QList<Email> displayedNewsletters() const { return m_rows.sortedEmails(); }
    // Reads the feed from the state now; state changes do it on the next turn.
    // A long mailbox is filtered, and a long feed's rows prepared, on worker
    // threads: the feed and `newslettersChanged` follow on a later turn, and
    // a newer read supersedes one still under way.
    void refresh();

    [[nodiscard]] const QString& searchText() const { return m_rows.searchText(); }
    void setSearchText(const QString& text);
    [[nodiscard]] SortOrder sortOrder() const { return static_cast<SortOrder>(m_rows.order()); }
    void setSortOrder(SortOrder order);
    // The order the list starts with, for a list shown anew.
    Q_INVOKABLE void resetSortOrder() { setSortOrder(SortOrder::DateDescending); }
    [[nodiscard]] QStringList sortTitles() const;

    [[nodiscard]] QString emptySymbol() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyMessage() const;

    [[nodiscard]] QuickLookService* quickLookService() const;
    void setQuickLookService(QuickLookService* service);
    [[nodiscard]] EmailWindowService* windowService() const;
    void setWindowService(EmailWindowService* service);

    [[nodiscard]] const EmailListSelection& selection() const { return m_selection; }
    // The selected messages that are in the feed now, in its order.
    [[nodiscard]] QList<Email> selectedNewsletters() const;
    [[nodiscard]] int selectionCount() const { return static_cast<int>(selectedNewsletters().size()); }
    [[nodiscard]] int focusedRow() const;

    // The card's side.
    bool isSelected(const QString& id, const QString& accountId) const override;
    bool isFocused(const QString& id, const QString& accountId) const override;
    CardDetails cardDetails(const QString& id, const QString& accountId) const override;
    QVariantList categoryEntries() const override;
    bool handleTap(const QString& id, const QString& accountId) override;
    void resetTapTiming() override;
    void toggleSelection(const QString& id, const QString& accountId) override;
    void singleSelection(const QString& id, const QString& accountId) override;
    void rangeSelection(const QString& id, const QString& accountId) override;
    void archiveSingleEmail(const QString& id, const QString& accountId) override;
    void toggleReadStatus(const QString& id, const QString& accountId) override;
    void createTask(const QString& id, const QString& accountId) override;

    // The toolbar's Select All: the displayed newsletters become the
    // selection; focus, last selected and anchor stay.
    Q_INVOKABLE void selectAllVisible();
    // Empties the selection and forgets the last selected; anchor, focus and
    // the click record stay.
    Q_INVOKABLE void clearSelection();
    // The toolbar's Deselect: only the selection empties.
    Q_INVOKABLE void deselectAll();

    // Opens the message's window, walking the whole feed in the state's order.
    Q_INVOKABLE void openNewsletter(const QString& id, const QString& accountId);
    Q_INVOKABLE void toggleQuickLook(const QString& id, const QString& accountId);

    // The list's keys.
    Q_INVOKABLE void moveFocus(bool down, bool shift);
    // Ctrl+D: the selection, last selected and anchor cleared; the focus stays.
    Q_INVOKABLE void clearAllSelectionState();
    // Ctrl+A: the displayed newsletters, without last selected and anchor.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void escapePressed();
    Q_INVOKABLE void spacePressed();
    Q_INVOKABLE void xPressed();
    Q_INVOKABLE void returnPressed();
    Q_INVOKABLE void archiveShortcut();
    Q_INVOKABLE void editLabelsShortcut();
    Q_INVOKABLE void toggleReadShortcut();

Q_SIGNALS:
    void newslettersChanged();
    void readingChanged();
    void searchTextChanged();
    void sortOrderChanged();
    void servicesChanged();
    // The row to centre in view after the focus moved.
    void scrollToRow(int row);
    // The focus went to another message, or its message to another row.
    void focusedRowChanged();
    // Requests for the actions others perform.
    void archiveRequested(const QString& id, const QString& accountId);
    void toggleReadRequested(const QString& id, const QString& accountId);
    void moveToCategoryRequested(const QString& id, const QString& accountId, const QString& category);
    void createTaskRequested(const QString& id, const QString& accountId);
    void bulkArchiveRequested();
    void bulkMarkReadRequested();

private:
    [[nodiscard]] static EmailKey keyOf(const QString& id, const QString& accountId);
    [[nodiscard]] static QString accountText(const EmailKey& key);
    [[nodiscard]] std::optional<EmailKey> focusedDisplayed() const;
    // The one selected newsletter of the feed, when it is displayed.
    [[nodiscard]] std::optional<EmailKey> singleSelectedDisplayed() const;
    void takeFilteredFeed();
    // Hands the filtered feed to the rows; announced when they hold it.
    void showFeed(EmailList feed);
    void announceTakenFeed();
    void announceFeed();
    void setReading(bool reading);
    // Publishes a change of the selection, scrolling to a moved focus.
    void selectionUpdated(const std::optional<EmailKey>& focusBefore);

    AppState& m_state;
    QPointer<QuickLookService> m_quickLook;
    QPointer<EmailWindowService> m_windows;
    EmailListModel m_rows;
    EmailListSelection m_selection;
    CategoryColors m_categoryColors;
    QTimer m_refresh;
    // The filter of the last read of the state, while its feed is wanted: a
    // newer read drops it.
    QFutureWatcher<EmailList> m_filtering;
    bool m_awaitingFilter = false;
    // A feed was handed to the rows that they do not hold yet.
    bool m_awaitingFeed = false;
    bool m_reading = false;
};

} // namespace qm
