#pragma once

#include "core/Clock.h"
#include "models/EmailCategory.h"
#include "models/EmailSelectedLabel.h"
#include "state/AppTab.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace qm {

// What the main window has chosen: the tab, the sidebar's category and label,
// and the fetch window of a manual sync run. None of it outlives the program:
// every launch starts from the values below. Main thread only; every setter
// announces only real changes.
class SelectionState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qm::AppTab activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(std::optional<qm::EmailCategory> selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(std::optional<qm::EmailSelectedLabel> emailSelectedLabel READ emailSelectedLabel WRITE
                   setEmailSelectedLabel NOTIFY emailSelectedLabelChanged)
    Q_PROPERTY(int maxEmailsToFetch READ maxEmailsToFetch WRITE setMaxEmailsToFetch NOTIFY maxEmailsToFetchChanged)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY startDateChanged)
    Q_PROPERTY(QDateTime endDate READ endDate WRITE setEndDate NOTIFY endDateChanged)

public:
    static constexpr int defaultMaxEmailsToFetch = 500;
    // How far back the fetch window starts, in calendar days of local time.
    static constexpr int defaultFetchWindowDays = 7;

    // The fetch window ends at `clock`'s now and starts the same wall-clock
    // time seven local calendar days earlier, so a daylight-saving change in
    // between leaves it an hour longer or shorter than 168 hours.
    explicit SelectionState(const Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] AppTab activeTab() const { return m_activeTab; }
    void setActiveTab(AppTab tab);
    // None means all mail.
    [[nodiscard]] const std::optional<EmailCategory>& selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const std::optional<EmailCategory>& category);
    [[nodiscard]] const std::optional<EmailSelectedLabel>& emailSelectedLabel() const { return m_emailSelectedLabel; }
    void setEmailSelectedLabel(const std::optional<EmailSelectedLabel>& label);

    // The per-account cap of a manual sync run.
    [[nodiscard]] int maxEmailsToFetch() const { return m_maxEmailsToFetch; }
    void setMaxEmailsToFetch(int count);
    [[nodiscard]] const QDateTime& startDate() const { return m_startDate; }
    void setStartDate(const QDateTime& date);
    [[nodiscard]] const QDateTime& endDate() const { return m_endDate; }
    void setEndDate(const QDateTime& date);
    // The user's own range: what every manual sync fetches until the user
    // changes it. A window set by the program (an import action, the
    // default) moves on after each sync instead.
    void setStartDateByHand(const QDateTime& date);
    void setEndDateByHand(const QDateTime& date);
    [[nodiscard]] bool isWindowSetByHand() const { return m_windowSetByHand; }
    // Both ends at once, as the user's own range or as the program's.
    void setFetchWindow(const QDateTime& start, const QDateTime& end, bool setByHand);
    // A window the program set ends when the last sync (or the launch) read
    // the clock; the next sync reaches `now`. The user's own range stays.
    void reachNow(const QDateTime& now);

Q_SIGNALS:
    void activeTabChanged();
    void selectedCategoryChanged();
    void emailSelectedLabelChanged();
    void maxEmailsToFetchChanged();
    void startDateChanged();
    void endDateChanged();

private:
    AppTab m_activeTab = AppTab::emails;
    std::optional<EmailCategory> m_selectedCategory;
    std::optional<EmailSelectedLabel> m_emailSelectedLabel;
    int m_maxEmailsToFetch = defaultMaxEmailsToFetch;
    QDateTime m_startDate;
    QDateTime m_endDate;
    bool m_windowSetByHand = false;
};

} // namespace qm
