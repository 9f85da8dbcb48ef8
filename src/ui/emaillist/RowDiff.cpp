/*
 * Turns a mapping from old rows to new rows into removals, inserts and moves. The constructor
 * collects the rows that survive, in old order, and markLongestIncreasing picks from them the
 * largest set that can stay put. It must run after m_keptCount is set, because it derives the move
 * count from it.
 */
#include "ui/emaillist/RowDiff.h"

#include <algorithm>

namespace qm {

namespace {

// Runs of consecutive indexes for which `take` holds.
template <typename Take>
std::vector<RowDiff::Range> runsOf(int count, Take take)
{
    std::vector<RowDiff::Range> runs;
    for (int i = 0; i < count; ++i) {
        if (!take(i))
            continue;
        // Taken indexes 1, 2 and 4 give the runs (1, 2) and (4, 4).
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

} // namespace

RowDiff::RowDiff(const std::vector<int>& newRowOfOld, int newCount)
    : m_kept(static_cast<size_t>(newCount), 0)
    , m_stays(static_cast<size_t>(newCount), 0)
{
    const int oldCount = static_cast<int>(newRowOfOld.size());
    m_removals = runsOf(oldCount, [&](int row) { return newRowOfOld[static_cast<size_t>(row)] < 0; });
    std::vector<int> keptRows;
    keptRows.reserve(newRowOfOld.size());
    for (int row : newRowOfOld) {
        if (row < 0)
            continue;
        keptRows.push_back(row);
        // Filled before the inserts are worked out, since those are the new rows left unmarked
        // here.
        m_kept[static_cast<size_t>(row)] = 1;
    }
    m_keptCount = static_cast<int>(keptRows.size());
    m_inserts = runsOf(newCount, [this](int row) { return !isKept(row); });
    markLongestIncreasing(keptRows);
}

// Patience sorting: `tails[k]` is the position in `keptRows` of the smallest
// row that ends an increasing run of length k + 1.
void RowDiff::markLongestIncreasing(const std::vector<int>& keptRows)
{
    // For kept rows 2, 0, 1 the row 0 replaces 2 as the best run of length 1, then 1 extends it; 0
    // and 1 stay and one row moves.
    std::vector<int> tails;
    std::vector<int> previous(keptRows.size(), -1);
    for (int i = 0; i < static_cast<int>(keptRows.size()); ++i) {
        const int row = keptRows[static_cast<size_t>(i)];
        const auto at = std::lower_bound(tails.begin(), tails.end(), row,
                                         [&](int position, int value) { return keptRows[size_t(position)] < value; });
        if (at != tails.begin())
            previous[static_cast<size_t>(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    // `tails` itself need not be one run, as later rows overwrite its entries, so the run is read
    // backwards through `previous`.
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[static_cast<size_t>(i)])
        m_stays[static_cast<size_t>(keptRows[static_cast<size_t>(i)])] = 1;
    m_moveCount = m_keptCount - static_cast<int>(tails.size());
}

} // namespace qm
