#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

struct EmailCategory;

// The per-message actions the message surfaces share, described once: what
// each looks like for one message in each presentation. The host decides
// which actions it offers and in which order, and does the work.
class EmailActionBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class EmailAction { toggleRead, archive, editLabels, moveToCategory, createTask };
    Q_ENUM(EmailAction)
    enum class Presentation { HoverButtons, ContextMenu, ToolbarItems };
    Q_ENUM(Presentation)

    // True only for creating a task for a message that has one.
    [[nodiscard]] static bool isDisabled(EmailAction action, bool hasTask);

    // The entries of `actions` (names of EmailAction) whose callback the host
    // offers (`offered`, the same names), in the order of `actions`:
    // {action, title, symbol, tooltip, enabled, mark}. The tooltip is empty
    // where the presentation shows none. A toolbar shows a disabled entry as a
    // mark of the message's state ("Has Task"), not as a button.
    Q_INVOKABLE static QVariantList entries(qm::EmailActionBar::Presentation presentation, const QStringList& actions,
                                            const QStringList& offered, bool isRead, bool hasTask);

    // The entries of the category menu, one per category in its order:
    // {name, color}, the colour of its stored text, blue for one that reads
    // as no colour. The message's own category is the entry whose name equals it.
    [[nodiscard]] static QVariantList categoryEntries(const QList<EmailCategory>& categories);
};

} // namespace qm
