#pragma once

#include "models/EmailTask.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

// The rows of one list of task cards (a board column, the task list), one
// task per row, known by the task's id. A new list changes the rows as
// removals, moves and inserts and, for a task that stayed but changed, a
// data change of its row, so that a card keeps its hover and its pending
// click while the tasks around it change.
class TaskRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a task view-model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TaskIdRole = Qt::UserRole, CardRole };

    // What the card of a task shows, as the card reads it.
    using CardContent = std::function<QVariantMap(const EmailTask&)>;

    explicit TaskRowsModel(CardContent content, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_tasks.size()); }
    [[nodiscard]] const QList<EmailTask>& tasks() const { return m_tasks; }
    void setTasks(const QList<EmailTask>& tasks);
    // What every card shows may have changed (the mail, the accounts, the time).
    void refreshCards();

Q_SIGNALS:
    void countChanged();

private:
    void moveKeptRows(const QList<EmailTask>& next, const std::vector<int>& keptNewRows,
                      const std::vector<char>& staysInPlace);
    void announceChanged(const QList<EmailTask>& before);

    CardContent m_content;
    QList<EmailTask> m_tasks;
};

} // namespace qm
