#pragma once

#include "helpers/DeveloperText.h"

#include "ui/common/Icons.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace qm::test {

// Every shown text of every window that holds a raw action or symbol name,
// with that name; empty when none does.
inline QStringList developerTextShown()
{
    static const QStringList names = developerNames(Icons::symbols());
    QStringList shown;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(top);
        if (!window || !window->isVisible())
            continue;
        QList<QQuickItem*> pending{window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                       : window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            // A web view's own items are the web engine's; its page is no text of ours.
            if (!item->isVisible() || item->inherits("QQuickWebEngineView"))
                continue;
            pending.append(item->childItems());
            if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
                continue;
            const QString text = item->property("text").toString();
            for (const QString& name : developerWordsIn(text, names))
                shown.append(name + QStringLiteral(" in \"") + text.left(60) + u'"');
        }
    }
    return shown;
}

} // namespace qm::test
