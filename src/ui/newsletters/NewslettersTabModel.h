#pragma once

#include "ui/emaillist/EmailListSelection.h"
#include "ui/newsletters/NewsletterFeedActions.h"
#include "ui/newsletters/NewsletterViewMode.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ui/newsletters/NewsletterFeedModel.h")

namespace qm {

class AppState;
class EmailWindowService;
class NewsletterFeedModel;
class QuickLookService;

// The Newsletters tab: its mode (the feed first, never stored), the header's
// subtitle and counts, the feed with the selection the toolbar acts on, and
// the actions on the feed. Leaving the feed empties the selection; coming
// back shows the feed in its first order. Main thread only.
class NewslettersTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::NewsletterFeedModel* feed READ feed CONSTANT)
    Q_PROPERTY(qm::NewsletterFeedActions* actions READ actions CONSTANT)
    Q_PROPERTY(int viewMode READ viewModeIndex WRITE setViewModeIndex NOTIFY viewModeChanged)
    Q_PROPERTY(QVariantList viewModes READ viewModes CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY viewModeChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY countsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(QStringList toolbarActions READ toolbarActions CONSTANT)

public:
    struct Dependencies
    {
        AppState& state;
        // Either may be absent; the feed then neither previews nor opens windows.
        QuickLookService* quickLook = nullptr;
        EmailWindowService* windows = nullptr;
        EmailListSelection::MonotonicClock clock;
        NewsletterFeedActions::Dependencies actions;
    };

    // Over the screens' application context.
    explicit NewslettersTabModel(QObject* parent = nullptr);
    NewslettersTabModel(Dependencies dependencies, QObject* parent = nullptr);
    ~NewslettersTabModel() override;

    [[nodiscard]] NewsletterFeedModel* feed() const { return m_feed; }
    [[nodiscard]] NewsletterFeedActions* actions() const { return m_actions; }

    [[nodiscard]] NewsletterViewMode::Mode viewMode() const { return m_viewMode; }
    [[nodiscard]] int viewModeIndex() const { return static_cast<int>(m_viewMode); }
    void setViewModeIndex(int index);
    void setViewMode(NewsletterViewMode::Mode mode);
    // The mode picker's segments: {title, symbol} per mode, in order.
    [[nodiscard]] static QVariantList viewModes();
    [[nodiscard]] QString subtitle() const;

    // The feed's newsletters, and those of them not yet read.
    [[nodiscard]] int totalCount() const;
    [[nodiscard]] int unreadCount() const;

    [[nodiscard]] int selectedCount() const { return m_selectedCount; }
    // The toolbar's eight actions (raw values), in its order.
    [[nodiscard]] static QStringList toolbarActions();
    Q_INVOKABLE void triggerToolbarAction(const QString& action);

Q_SIGNALS:
    void viewModeChanged();
    void countsChanged();
    void selectedCountChanged();
    // The toolbar's "Move to...": the tab shows the category picker.
    void categoryPickerRequested();

private:
    void wireFeed();
    void updateSelectedCount();

    NewsletterFeedModel* m_feed = nullptr;
    NewsletterFeedActions* m_actions = nullptr;
    NewsletterViewMode::Mode m_viewMode = NewsletterViewMode::Mode::feed;
    int m_selectedCount = 0;
};

} // namespace qm
