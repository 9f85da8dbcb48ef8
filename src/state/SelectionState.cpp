#include "state/SelectionState.h"

#include "state/AssignIfChanged.h"

namespace qm {

namespace {

// Days are counted on the local calendar; should that give no date, the
// window starts now.
QDateTime fetchWindowStart(const QDateTime& now)
{
    const QDateTime start = now.toLocalTime().addDays(-SelectionState::defaultFetchWindowDays);
    return start.isValid() ? start.toUTC() : now;
}

} // namespace

SelectionState::SelectionState(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_startDate(fetchWindowStart(clock.now()))
    , m_endDate(clock.now())
{
}

void SelectionState::setActiveTab(AppTab tab)
{
    if (assignIfChanged(m_activeTab, tab))
        Q_EMIT activeTabChanged();
}

void SelectionState::setSelectedCategory(const std::optional<EmailCategory>& category)
{
    if (assignIfChanged(m_selectedCategory, category))
        Q_EMIT selectedCategoryChanged();
}

void SelectionState::setEmailSelectedLabel(const std::optional<EmailSelectedLabel>& label)
{
    if (assignIfChanged(m_emailSelectedLabel, label))
        Q_EMIT emailSelectedLabelChanged();
}

void SelectionState::setMaxEmailsToFetch(int count)
{
    if (assignIfChanged(m_maxEmailsToFetch, count))
        Q_EMIT maxEmailsToFetchChanged();
}

void SelectionState::setStartDate(const QDateTime& date)
{
    m_windowSetByHand = false;
    if (assignIfChanged(m_startDate, date))
        Q_EMIT startDateChanged();
}

void SelectionState::setEndDate(const QDateTime& date)
{
    m_windowSetByHand = false;
    if (assignIfChanged(m_endDate, date))
        Q_EMIT endDateChanged();
}

void SelectionState::setStartDateByHand(const QDateTime& date)
{
    setStartDate(date);
    m_windowSetByHand = true;
}

void SelectionState::setEndDateByHand(const QDateTime& date)
{
    setEndDate(date);
    m_windowSetByHand = true;
}

void SelectionState::setFetchWindow(const QDateTime& start, const QDateTime& end, bool setByHand)
{
    setStartDate(start);
    setEndDate(end);
    m_windowSetByHand = setByHand;
}

void SelectionState::reachNow(const QDateTime& now)
{
    if (m_windowSetByHand || m_endDate >= now)
        return;
    m_endDate = now;
    Q_EMIT endDateChanged();
}

} // namespace qm
