#pragma once

#include "ui/tasks/TaskCardPress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("ui/tasks/TaskCardHost.h")

namespace qm {

class TaskCardHost;

// The press handling of one task card in QML: the card hands over each
// release with its modifiers; the host's callbacks for the task do the rest.
// Its pending selection goes with it, so a card taken off the screen
// selects nothing.
class TaskCardController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::TaskCardHost* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY taskIdChanged)

public:
    explicit TaskCardController(QObject* parent = nullptr);
    ~TaskCardController() override;

    [[nodiscard]] TaskCardHost* host() const { return m_host; }
    void setHost(TaskCardHost* host);
    [[nodiscard]] const QString& taskId() const { return m_taskId; }
    void setTaskId(const QString& taskId);

    // The release of a press anywhere, with the modifiers held during it.
    Q_INVOKABLE void released(int modifiers);
    Q_INVOKABLE void cancelPending();

Q_SIGNALS:
    void hostChanged();
    void taskIdChanged();

private:
    QPointer<TaskCardHost> m_host;
    QString m_taskId;
    std::unique_ptr<TaskCardPress> m_press;
};

} // namespace qm
