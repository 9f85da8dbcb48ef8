#pragma once

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>

namespace qm::test {

// The popups (menus, sheets, alerts, tool tips) shown in `window`. A shown
// popup puts its item in the window's overlay, whoever made it: a delegate's
// menu has no object parent in the window.
inline QList<QObject*> shownPopups(const QQuickWindow& window)
{
    QList<QObject*> popups;
    QQuickItem* root = window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        QObject* owner = item->parent();
        if (item->inherits("QQuickPopupItem") && owner && owner->inherits("QQuickPopup")
            && owner->property("visible").toBool())
            popups.append(owner);
        pending.append(item->childItems());
    }
    return popups;
}

// At least `count` popups are shown and none of them is still opening.
inline bool popupsOpened(const QQuickWindow& window, int count = 0)
{
    const QList<QObject*> popups = shownPopups(window);
    for (const QObject* popup : popups) {
        if (!popup->property("opened").toBool())
            return false;
    }
    return popups.size() >= count;
}

} // namespace qm::test
