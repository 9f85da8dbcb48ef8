#pragma once

#include "models/EmailKey.h"
#include "ui/common/KeyboardNavigationHelpers.h"

#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace qm {

// The selection, keyboard focus and click history of one email list, held by
// message key and never by position. Ranges are resolved against the visible
// rows handed to each call. The double click is timed on a monotonic clock in
// seconds, which tests replace.
class EmailListSelection
{
public:
    using MonotonicClock = std::function<double()>;

    // Two clicks on one message closer than this are a double click.
    static constexpr double doubleClickInterval = 0.3;

    using Direction = ArrowDirection;

    explicit EmailListSelection(MonotonicClock clock = {});

    // Seconds since the program started on a clock that never goes back; never 0.
    [[nodiscard]] static double monotonicSeconds();

    [[nodiscard]] const QSet<EmailKey>& selected() const { return m_selected; }
    [[nodiscard]] const std::optional<EmailKey>& lastSelected() const { return m_lastSelected; }
    [[nodiscard]] const std::optional<EmailKey>& rangeAnchor() const { return m_rangeAnchor; }
    [[nodiscard]] const std::optional<EmailKey>& focused() const { return m_focused; }
    [[nodiscard]] bool isSelected(const EmailKey& key) const { return m_selected.contains(key); }
    // The selected keys that are shown, in row order; `rowOf` gives a key's
    // row, or -1 when it is not shown. Costs the selection's size, not the
    // list's.
    [[nodiscard]] QList<EmailKey> visibleSelection(const std::function<int(const EmailKey&)>& rowOf) const;

    void clearAll();
    // Empties the selection and forgets the last selected and the anchor; the
    // focus stays.
    void clearAllButFocus();
    // Empties the selection and forgets the last selected; anchor, focus and
    // the click record stay.
    void clearSelection();
    void selectAll(const QList<EmailKey>& visible);
    // The selection becomes exactly `keys`; nothing else changes.
    void replaceSelection(const QList<EmailKey>& keys);
    void singleSelection(const EmailKey& key);
    void toggleSelection(const EmailKey& key);
    void rangeSelection(const EmailKey& key, const QList<EmailKey>& visible);
    // Records the click; true when it completes a double click.
    [[nodiscard]] bool handleTap(const EmailKey& key);
    void resetTapTiming();
    void handleArrowKeyNavigation(Direction direction, bool shift, const QList<EmailKey>& visible);
    // Drops what is no longer among the list's messages.
    void prune(const QSet<EmailKey>& remaining);

private:
    [[nodiscard]] std::optional<EmailKey> anySelected() const;

    MonotonicClock m_clock;
    QSet<EmailKey> m_selected;
    std::optional<EmailKey> m_lastSelected;
    std::optional<EmailKey> m_rangeAnchor;
    std::optional<EmailKey> m_focused;
    double m_lastTapTime = 0;
    std::optional<EmailKey> m_lastTapped;
};

} // namespace qm
