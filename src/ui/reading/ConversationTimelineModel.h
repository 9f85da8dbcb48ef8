#pragma once

#include "models/ConversationEvent.h"
#include "ui/reading/LoadedMessage.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

// The Activity tab of one message (id, account): the stored messages of its
// thread, oldest first, each received, a reply or a forward of the user's,
// with the message itself marked. Loads afresh for every message; a load
// overtaken by a newer one is dropped. A failed load is logged and shows
// as no history.
class ConversationTimelineModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString emailId READ emailId WRITE setEmailId NOTIFY keyChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY keyChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        EventIdRole = Qt::UserRole,
        KindRole,
        SymbolRole,
        ParticipantRole,
        DateTextRole,
        SubjectRole,
        SnippetRole,
        IsCurrentRole,
        IsLastRole,
    };

    // The thread of a message as timeline entries.
    using TimelineLoader = std::function<QCoro::Task<QList<ConversationEvent>>(Email)>;

    // Over the screens' application context.
    explicit ConversationTimelineModel(QObject* parent = nullptr);
    // `mail` must outlive the model.
    ConversationTimelineModel(MailState& mail, TimelineLoader loader, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QString& emailId() const { return m_message.key().id; }
    void setEmailId(const QString& id);
    [[nodiscard]] QString accountId() const;
    void setAccountId(const QString& accountId);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] int count() const { return static_cast<int>(m_events.size()); }
    [[nodiscard]] const QList<ConversationEvent>& events() const { return m_events; }

    // The symbol of an entry of that kind.
    [[nodiscard]] static QString symbolOf(ConversationEventType type);

Q_SIGNALS:
    void keyChanged();
    void isLoadingChanged();
    void countChanged();

private:
    void setKey(const EmailKey& key);
    void setLoading(bool loading);
    void setEvents(QList<ConversationEvent> events);
    QCoro::Task<void> load(Email email, quint64 generation);

    LoadedMessage m_message;
    TimelineLoader m_loader;
    QList<ConversationEvent> m_events;
    bool m_isLoading = true;
    quint64 m_generation = 0;
};

} // namespace qm
