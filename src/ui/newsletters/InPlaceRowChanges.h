#pragma once

#include <QList>

#include <algorithm>
#include <optional>
#include <vector>

namespace qm {

// How a list model of records with an `id` goes from `rows` to `next`: when
// both hold the same ids in the same order, the positions whose record
// changed (a data change each); otherwise none, and the model resets.
template <typename Row>
[[nodiscard]] std::optional<std::vector<int>> inPlaceRowChanges(const QList<Row>& rows, const QList<Row>& next)
{
    const bool sameRows = next.size() == rows.size()
                          && std::equal(next.cbegin(), next.cend(), rows.cbegin(),
                                        [](const Row& a, const Row& b) { return a.id == b.id; });
    if (!sameRows)
        return std::nullopt;
    std::vector<int> changed;
    for (qsizetype row = 0; row < next.size(); ++row) {
        if (!(next.at(row) == rows.at(row)))
            changed.push_back(static_cast<int>(row));
    }
    return changed;
}

} // namespace qm
