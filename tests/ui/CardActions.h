#pragma once

#include <QQuickItem>

namespace qm::test {

// Whether `item` shows on its card: in a card's action row, once the row
// has faded in. The row is made when the pointer comes, so a button found
// before then may not be laid out yet.
inline bool shownOnItsCard(const QQuickItem* item)
{
    for (const QQuickItem* row = item; row; row = row->parentItem()) {
        if (row->objectName() == QLatin1String("cardActions"))
            return row->opacity() == 1.0;
    }
    return item->isEnabled() && item->opacity() > 0;
}

} // namespace qm::test
