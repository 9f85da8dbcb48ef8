/*
 * Applies clicks, arrow keys and list changes to a set of selected keys and to three optional
 * ones: the last selected, the range anchor and the focus. A click that selects a message makes it
 * the last selected, and the next range click runs from there. Nothing here signals a change, so
 * the caller has to publish the new state after each call that alters it.
 */
#include "ui/emaillist/EmailListSelection.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace qm {

double EmailListSelection::monotonicSeconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // The added 1.0 keeps the result above 0, the value with which m_lastTapTime says that no tap
    // is on record.
    return 1.0 + static_cast<double>(started.nsecsElapsed()) / 1e9;
}

EmailListSelection::EmailListSelection(MonotonicClock clock)
    : m_clock(clock ? std::move(clock) : MonotonicClock(&EmailListSelection::monotonicSeconds))
{
}

QList<EmailKey> EmailListSelection::visibleSelection(const std::function<int(const EmailKey&)>& rowOf) const
{
    // Rows are looked up once per key before sorting, since the set has no order of its own.
    std::vector<std::pair<int, EmailKey>> shown;
    shown.reserve(static_cast<size_t>(m_selected.size()));
    for (const EmailKey& key : m_selected) {
        if (const int row = rowOf(key); row >= 0)
            shown.emplace_back(row, key);
    }
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<EmailKey> result;
    result.reserve(static_cast<qsizetype>(shown.size()));
    for (auto& entry : shown)
        result.append(std::move(entry.second));
    return result;
}

void EmailListSelection::clearAll()
{
    m_selected.clear();
    m_lastSelected.reset();
    m_rangeAnchor.reset();
    m_focused.reset();
}

void EmailListSelection::clearAllButFocus()
{
    m_selected.clear();
    m_lastSelected.reset();
    m_rangeAnchor.reset();
}

void EmailListSelection::clearSelection()
{
    m_selected.clear();
    m_lastSelected.reset();
}

void EmailListSelection::replaceSelection(const QList<EmailKey>& keys)
{
    m_selected = QSet<EmailKey>(keys.cbegin(), keys.cend());
}

void EmailListSelection::selectAll(const QList<EmailKey>& visible)
{
    m_selected = QSet<EmailKey>(visible.cbegin(), visible.cend());
    // With no last selected message, a range click right after this selects just the clicked one.
    m_lastSelected.reset();
    m_rangeAnchor.reset();
}

void EmailListSelection::singleSelection(const EmailKey& key)
{
    m_selected = {key};
    m_lastSelected = key;
    m_focused = key;
}

void EmailListSelection::toggleSelection(const EmailKey& key)
{
    if (m_selected.remove(key)) {
        if (m_lastSelected == key)
            m_lastSelected = anySelected();
    } else {
        m_selected.insert(key);
        m_lastSelected = key;
    }
    m_focused = key;
}

void EmailListSelection::rangeSelection(const EmailKey& key, const QList<EmailKey>& visible)
{
    const qsizetype clicked = visible.indexOf(key);
    const qsizetype last = m_lastSelected ? visible.indexOf(*m_lastSelected) : -1;
    // Without both ends among the visible rows there is no range, so the click counts as a plain
    // one.
    if (clicked < 0 || last < 0) {
        singleSelection(key);
        return;
    }
    // Works in either direction and adds to the selection: last at row 3 and a click on row 1
    // insert rows 1, 2 and 3.
    for (qsizetype i = std::min(clicked, last); i <= std::max(clicked, last); ++i)
        m_selected.insert(visible.at(i));
    m_lastSelected = key;
    m_focused = key;
}

bool EmailListSelection::handleTap(const EmailKey& key)
{
    const double now = m_clock();
    // Taps on one key at 10.0 and 10.2 make a double click; a gap of exactly 0.3 does not.
    const bool isDouble = m_lastTapped == key && m_lastTapTime > 0 && now - m_lastTapTime < doubleClickInterval;
    m_lastTapTime = now;
    m_lastTapped = key;
    return isDouble;
}

void EmailListSelection::resetTapTiming()
{
    m_lastTapTime = 0;
    m_lastTapped.reset();
}

void EmailListSelection::handleArrowKeyNavigation(Direction direction, bool shift, const QList<EmailKey>& visible)
{
    // The rows are already keys, so std::identity serves as the row-to-key function.
    KeyboardNavigationHelpers::handleArrowNavigation(direction, shift, visible, std::identity(), m_focused, m_selected,
                                                     m_rangeAnchor, &m_lastSelected);
}

void EmailListSelection::prune(const QSet<EmailKey>& remaining)
{
    const qsizetype before = m_selected.size();
    m_selected.intersect(remaining);
    if (m_selected.size() != before) {
        if (m_lastSelected && !remaining.contains(*m_lastSelected))
            m_lastSelected = anySelected();
        if (m_rangeAnchor && !remaining.contains(*m_rangeAnchor))
            m_rangeAnchor.reset();
    }
    // Checked apart from the selection, because toggling a message off leaves the focus on it.
    if (m_focused && !remaining.contains(*m_focused))
        m_focused.reset();
}

std::optional<EmailKey> EmailListSelection::anySelected() const
{
    if (m_selected.isEmpty())
        return std::nullopt;
    return *m_selected.cbegin();
}

} // namespace qm
