#pragma once

#include <QtGlobal>
#include <QString>
#include <QStringList>

namespace qm::test {

// The screenshot rows are many and slow to draw: ctest runs them as several
// processes, each taking every n-th row ("k/n" in QM_SCREENSHOT_SHARD, k
// counted from 1). Without the variable one process takes every row.
struct ScreenshotShard
{
    int index = 0;
    int count = 1;

    static ScreenshotShard fromEnvironment()
    {
        const QStringList parts = qEnvironmentVariable("QM_SCREENSHOT_SHARD").split(u'/');
        if (parts.size() != 2)
            return {};
        const int k = parts.at(0).toInt();
        const int n = parts.at(1).toInt();
        if (n < 1 || k < 1 || k > n)
            return {};
        return {k - 1, n};
    }

    // Whether the row at this place of the table is this shard's.
    [[nodiscard]] bool takes(int row) const { return row % count == index; }
};

} // namespace qm::test
