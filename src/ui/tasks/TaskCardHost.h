#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "platform/Sleeper.h"
#include "services/tasks/TaskSorter.h"
#include "ui/tasks/TaskCardCallbacks.h"
#include "ui/tasks/TaskSelectionCallbacks.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;
class TaskService;

// What the task board and the task list share as hosts of task cards: the
// tab's selection and focus as inputs, its callbacks, the cards' content,
// the selection toggle beside each card and the dismissal of a task the
// model proposed. Every task change goes through the task service; a
// refused one is logged and changes nothing. Main thread only.
class TaskCardHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the task board and the task list")
    // Rises with every change of the selection or focus, for cards that ask.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)

public:
    struct Dependencies
    {
        AppState& state;
        TaskService& service;
        // What a card's pending selection waits on.
        Sleeper sleeper;
        Clock clock;
    };

    TaskCardHost(Dependencies dependencies, QObject* parent = nullptr);

    void setSelectionCallbacks(TaskSelectionCallbacks callbacks);
    [[nodiscard]] const QSet<QUuid>& selectedTaskIds() const { return m_selectedTaskIds; }
    void setSelectedTaskIds(const QSet<QUuid>& ids);
    [[nodiscard]] const std::optional<QUuid>& focusedTaskId() const { return m_focusedTaskId; }
    void setFocusedTaskId(const std::optional<QUuid>& id);
    [[nodiscard]] int selectionRevision() const { return m_selectionRevision; }

    [[nodiscard]] const Sleeper& sleeper() const { return m_sleeper; }
    // The callbacks of the card of the task with this id; none when no task has it.
    [[nodiscard]] TaskCardCallbacks cardCallbacks(const QUuid& taskId) const;

    Q_INVOKABLE bool isSelected(const QString& taskId) const;
    Q_INVOKABLE bool isFocused(const QString& taskId) const;
    // The checkbox beside a card: only the task's membership flips.
    Q_INVOKABLE void toggleSelection(const QString& taskId);
    Q_INVOKABLE void dismissAsNotTask(const QString& taskId);
    // A move from a card's menu: no waiting-for name and no monitored
    // address, whatever the task had.
    Q_INVOKABLE void moveTask(const QString& taskId, int stage);
    // Completes the task and archives its message.
    Q_INVOKABLE void completeTask(const QString& taskId);

Q_SIGNALS:
    void selectionChanged();
    // The checkbox changed the selection, which the tab is to take over.
    void selectedTaskIdsEdited(const QSet<QUuid>& ids);

protected:
    // The list a Shift-press on the task's card selects a range in.
    [[nodiscard]] virtual QList<EmailTask> rangeFor(const EmailTask& task) const = 0;

    [[nodiscard]] AppState& state() const { return m_state; }
    [[nodiscard]] TaskService& service() const { return m_service; }
    [[nodiscard]] const Clock& clock() const { return m_clock; }
    [[nodiscard]] std::optional<EmailTask> taskWithId(const QUuid& id) const;
    [[nodiscard]] std::optional<EmailTask> taskWithId(const QString& id) const;
    // The task's message among the loaded mail, found through the mail's own index.
    [[nodiscard]] std::optional<Email> emailFor(const EmailTask& task) const;
    // The same look-up for the task sorter; valid until the mail changes.
    [[nodiscard]] TaskSorter::MailLookup mailLookup() const;
    [[nodiscard]] QVariantMap cardContent(const EmailTask& task) const;
    // The mail or the accounts changed: every card may show something else.
    virtual void cardsChanged() = 0;

private:
    AppState& m_state;
    TaskService& m_service;
    Sleeper m_sleeper;
    Clock m_clock;
    TaskSelectionCallbacks m_callbacks;
    QSet<QUuid> m_selectedTaskIds;
    std::optional<QUuid> m_focusedTaskId;
    int m_selectionRevision = 0;
};

} // namespace qm
