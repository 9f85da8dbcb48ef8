#pragma once

#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "models/EmailSelectedLabel.h"
#include "state/AppTab.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace qm {

class AppState;
class BulkOperationService;
class EmailProcessor;

// The main window once unlocked: its title, the four tabs with their badges,
// the sidebar's collapsed state, the banner of interrupted bulk operations and
// the gate of the search shortcut. Lives as long as the shell is shown, so a
// trip to the lock screen starts the banner position and the search afresh.
class MainWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(int activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(int tasksBadge READ tasksBadge NOTIFY badgesChanged)
    Q_PROPERTY(int newslettersBadge READ newslettersBadge NOTIFY badgesChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed WRITE setSidebarCollapsed NOTIFY sidebarCollapsedChanged)
    Q_PROPERTY(bool showingSearch READ showingSearch WRITE setShowingSearch NOTIFY showingSearchChanged)
    Q_PROPERTY(bool canSearch READ canSearch NOTIFY emailsContentChanged)

    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY bannerChanged)
    Q_PROPERTY(int pendingOperationIndex READ pendingOperationIndex NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerPositionText READ bannerPositionText NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerDescription READ bannerDescription NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerRetryText READ bannerRetryText NOTIFY bannerChanged)
    Q_PROPERTY(bool canResume READ canResume CONSTANT)
    Q_PROPERTY(EmailsContent emailsContent READ emailsContent NOTIFY emailsContentChanged)

public:
    // What the emails tab shows: nothing to show without an account, the
    // loading screen while the store loads, the list pane once there is mail
    // or a run is making some, else the invitation to sync.
    enum class EmailsContent { NoAccounts, Loading, NeedsSync, List };
    Q_ENUM(EmailsContent)

    // Runs an interrupted operation again by its id.
    using ResumeOperation = std::function<void(const QUuid&)>;

    struct Dependencies
    {
        AppState& state;
        // Its manual run shows the list pane before any mail is there.
        EmailProcessor& processor;
        // Dismisses an offered operation.
        BulkOperationService& bulkOperations;
        // Runs the operation again; none offers no Resume.
        ResumeOperation resume;
    };

    // Over the screens' application context.
    explicit MainWindowModel(QObject* parent = nullptr);
    explicit MainWindowModel(Dependencies dependencies, QObject* parent = nullptr);

    // The window title for the tab and the emails tab's selection.
    [[nodiscard]] static QString titleFor(AppTab tab, const std::optional<EmailCategory>& category,
                                          const std::optional<EmailSelectedLabel>& label,
                                          const QList<CustomLabel>& customLabels);
    // The operation the banner shows: the stored index, at most the last.
    [[nodiscard]] static int shownPosition(int storedIndex, int count);
    // The stored index after a dismissal left `remaining` operations.
    [[nodiscard]] static int indexAfterDismiss(int storedIndex, int remaining);
    [[nodiscard]] static EmailsContent emailsContentFor(bool hasAccounts, bool isLoading, bool hasEmails,
                                                        bool isProcessing);

    [[nodiscard]] QString windowTitle() const;
    [[nodiscard]] int activeTab() const;
    void setActiveTab(int tab);
    [[nodiscard]] int tasksBadge() const;
    [[nodiscard]] int newslettersBadge() const;
    [[nodiscard]] bool sidebarCollapsed() const;
    void setSidebarCollapsed(bool collapsed);
    [[nodiscard]] bool showingSearch() const { return m_showingSearch; }
    void setShowingSearch(bool showing);

    [[nodiscard]] int pendingCount() const;
    [[nodiscard]] int pendingOperationIndex() const { return m_pendingOperationIndex; }
    // "(2 of 3)"; empty with fewer than two operations.
    [[nodiscard]] QString bannerPositionText() const;
    [[nodiscard]] QString bannerDescription() const;
    // "Failed on attempt 2 of 4" ("Interrupted on …" for a run a quit or a
    // cancel cut off); empty before any retry.
    [[nodiscard]] QString bannerRetryText() const;
    [[nodiscard]] bool canResume() const { return static_cast<bool>(m_resume); }
    [[nodiscard]] EmailsContent emailsContent() const;

    // The search shortcut: opens the search only while mail is loaded.
    Q_INVOKABLE void requestSearch();
    // Whether there is mail to search.
    [[nodiscard]] bool canSearch() const;
    Q_INVOKABLE void previousOperation();
    Q_INVOKABLE void nextOperation();
    Q_INVOKABLE void resumeOperation();
    Q_INVOKABLE void dismissOperation();

Q_SIGNALS:
    void windowTitleChanged();
    void activeTabChanged();
    void badgesChanged();
    void sidebarCollapsedChanged();
    void showingSearchChanged();
    void bannerChanged();
    void emailsContentChanged();

private:
    void setPendingOperationIndex(int index);

    QPointer<AppState> m_state;
    EmailProcessor& m_processor;
    BulkOperationService& m_bulkOperations;
    ResumeOperation m_resume;
    bool m_showingSearch = false;
    int m_pendingOperationIndex = 0;
};

} // namespace qm
