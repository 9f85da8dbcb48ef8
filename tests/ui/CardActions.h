#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QWindow>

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

// The card for message `id` that a list under `root` has made and placed,
// or null. A list makes its cards between events: a card still being made
// already stands in the scene, unplaced and not drawn, with parts that have
// no size yet.
inline QQuickItem* placedCard(QQuickItem* root, const QString& id)
{
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->inherits("QQuickItemView")) {
            pending.append(item->childItems());
            continue;
        }
        const int count = item->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem* card = nullptr;
            QMetaObject::invokeMethod(item, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, index));
            if (card && card->property("emailId").toString() == id)
                return card;
        }
    }
    return nullptr;
}

// Rests the pointer on the card `card()` finds until `shown()` holds, moving
// it by a pixel at each look so that every look is a motion: a card still
// being made, or moved, when the pointer came may have missed the one motion
// of a single move.
template <typename FindCard, typename Shown>
bool hoverUntil(QWindow& window, FindCard card, Shown shown, int timeout = 10000)
{
    int looks = 0;
    return QTest::qWaitFor(
        [&] {
            if (const QQuickItem* target = card()) {
                const QPointF middle(target->width() / 2, target->height() / 2 + (looks++ % 2));
                QTest::mouseMove(&window, target->mapToScene(middle).toPoint());
            }
            return shown();
        },
        timeout);
}

} // namespace qm::test
