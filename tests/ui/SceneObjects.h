#pragma once

#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <functional>

namespace qm::test {

// The item everything of the window is drawn under, its popups' overlay included.
inline QQuickItem* sceneRoot(const QQuickWindow& window)
{
    return window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
}

// Every object of the window: its QML children, and each item of its scenes,
// popups included (list delegates have no QObject parent), with what is
// attached to it. A web view counts, but not what lies inside it: those items
// are the web engine's own, and its library hides their types, so the
// undefined-behaviour checker takes any call on them for a call on a wrong
// type.
inline QList<QObject*> objectsOf(const QQuickWindow& window)
{
    QSet<QObject*> objects;
    QSet<QObject*> insideWebViews;
    for (QObject* child : window.findChildren<QObject*>())
        objects.insert(child);
    QList<QQuickItem*> pending{sceneRoot(window)};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        objects.insert(item);
        const QList<QObject*> children = item->findChildren<QObject*>();
        if (item->inherits("QQuickWebEngineView")) {
            insideWebViews.unite(QSet<QObject*>(children.begin(), children.end()));
            continue;
        }
        objects.unite(QSet<QObject*>(children.begin(), children.end()));
        pending.append(item->childItems());
    }
    return objects.subtract(insideWebViews).values();
}

// The objects of the window of this class, or of a type made from it.
inline QList<QObject*> objectsInheriting(const QQuickWindow& window, const char* className)
{
    QList<QObject*> result;
    for (QObject* object : objectsOf(window)) {
        if (object->inherits(className))
            result.append(object);
    }
    return result;
}

// The first shown item of the window, popups included, that `wanted` takes.
inline QQuickItem* shownItem(const QQuickWindow& window, const std::function<bool(QQuickItem*)>& wanted)
{
    for (QObject* object : objectsOf(window)) {
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item && item->isVisible() && wanted(item))
            return item;
    }
    return nullptr;
}

// The first shown button of the window, popups included, with this text.
inline QQuickItem* shownButton(const QQuickWindow& window, const QString& text)
{
    return shownItem(window, [&text](QQuickItem* item) {
        return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
    });
}

// Whether what holds `object` shows in `window`: the first item, popup or
// window among its parents.
inline bool shownIn(const QObject* object, const QQuickWindow& window)
{
    for (const QObject* owner = object->parent(); owner; owner = owner->parent()) {
        if (owner == &window)
            return window.isVisible();
        if (const auto* item = qobject_cast<const QQuickItem*>(owner))
            return item->window() == &window && item->isVisible();
        if (owner->inherits("QQuickPopup"))
            return owner->property("visible").toBool() && shownIn(owner, window);
        if (owner->inherits("QWindow"))
            return false;
    }
    return false;
}

// The shown top-level window of this object name, and of this title when
// one is given.
inline QQuickWindow* shownWindow(const QString& objectName, const QString& title = {})
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && (objectName.isEmpty() || window->objectName() == objectName)
            && (title.isEmpty() || window->title() == title))
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

} // namespace qm::test
