#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qm {

// The removals, moves and inserts that turn a list's rows into new rows, so
// that a view keeps its place and its items: each old row is given its new
// row (-1 when it goes), and the new rows that no old row reaches are
// inserted. The rows that stay where they are relative to each other are the
// longest increasing run of new rows, so the fewest rows move. Worked out in
// O(n log n).
class RowDiff
{
public:
    using Range = std::pair<int, int>; // first and last row, both included

    // `newRowOfOld[r]` is the new row of old row r, or -1; no two old rows
    // share a new row, and each is below `newCount`.
    RowDiff(const std::vector<int>& newRowOfOld, int newCount);

    // Runs of old rows that go, from the top.
    [[nodiscard]] const std::vector<Range>& removals() const { return m_removals; }
    // Runs of new rows that no old row reaches, from the top.
    [[nodiscard]] const std::vector<Range>& inserts() const { return m_inserts; }
    // Whether a new row comes from an old row, and whether that row keeps
    // its place relative to the others that stay.
    [[nodiscard]] bool isKept(int newRow) const { return m_kept[static_cast<size_t>(newRow)] != 0; }
    [[nodiscard]] bool staysInPlace(int newRow) const { return m_stays[static_cast<size_t>(newRow)] != 0; }
    [[nodiscard]] int keptCount() const { return m_keptCount; }
    [[nodiscard]] int moveCount() const { return m_moveCount; }
    // How many separate row changes a view will be told of.
    [[nodiscard]] int changeCount() const
    {
        return static_cast<int>(m_removals.size() + m_inserts.size()) + m_moveCount;
    }

private:
    void markLongestIncreasing(const std::vector<int>& keptRows);

    std::vector<Range> m_removals;
    std::vector<Range> m_inserts;
    std::vector<char> m_kept;
    std::vector<char> m_stays;
    int m_keptCount = 0;
    int m_moveCount = 0;
};

} // namespace qm
