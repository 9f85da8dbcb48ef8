#include "ui/reading/ConversationTimelineModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/DateTexts.h"
#include "core/Error.h"
#include "services/content/ConversationService.h"
#include "state/AppState.h"
#include "ui/common/LineText.h"
#include "ui/common/PreviewText.h"
#include "ui/state/UiContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

ConversationTimelineModel::TimelineLoader loaderOf(ConversationService& service)
{
    return [&service](Email email) { return service.conversationTimeline(std::move(email)); };
}

} // namespace

ConversationTimelineModel::ConversationTimelineModel(QObject* parent)
    : ConversationTimelineModel(*UiContext::appContext().appState().mail(),
                                loaderOf(UiContext::appContext().conversationService()), parent)
{
}

ConversationTimelineModel::ConversationTimelineModel(MailState& mail, TimelineLoader loader, QObject* parent)
    : QAbstractListModel(parent)
    , m_message(mail)
    , m_loader(std::move(loader))
{
}

int ConversationTimelineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ConversationTimelineModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const ConversationEvent& event = m_events.at(index.row());
    switch (role) {
    case EventIdRole:
        return event.id;
    case KindRole:
        return enumToString(event.type);
    case SymbolRole:
        return symbolOf(event.type);
    case ParticipantRole:
        return LineText::personName(event.participant);
    case DateTextRole:
        return shownDateTime(event.date);
    case SubjectRole:
        return LineText::oneLine(event.subject);
    case SnippetRole:
        return PreviewText::collapsed(event.snippet);
    case IsCurrentRole:
        return event.id == m_message.key().id;
    case IsLastRole:
        return index.row() == count() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationTimelineModel::roleNames() const
{
    return {{EventIdRole, "eventId"},         {KindRole, "kind"},           {SymbolRole, "symbol"},
            {ParticipantRole, "participant"}, {DateTextRole, "dateText"},   {SubjectRole, "subject"},
            {SnippetRole, "snippet"},         {IsCurrentRole, "isCurrent"}, {IsLastRole, "isLast"}};
}

QString ConversationTimelineModel::symbolOf(ConversationEventType type)
{
    switch (type) {
    case ConversationEventType::sentReply:
        return u"arrowshape.turn.up.left.fill"_s;
    case ConversationEventType::sentForward:
        return u"arrowshape.turn.up.right.fill"_s;
    case ConversationEventType::received:
        break;
    }
    return u"envelope"_s;
}

void ConversationTimelineModel::setEmailId(const QString& id)
{
    setKey({id, m_message.key().providerAccountId});
}

QString ConversationTimelineModel::accountId() const
{
    return m_message.key().providerAccountId.toString(QUuid::WithoutBraces).toUpper();
}

void ConversationTimelineModel::setAccountId(const QString& accountId)
{
    setKey(LoadedMessage::keyOf(emailId(), accountId));
}

void ConversationTimelineModel::setKey(const EmailKey& key)
{
    if (key == m_message.key())
        return;
    m_message.setKey(key);
    Q_EMIT keyChanged();
    const quint64 generation = ++m_generation;
    setEvents({});
    setLoading(true);
    if (m_message.email())
        (void)load(*m_message.email(), generation);
    else
        setLoading(false);
}

QCoro::Task<void> ConversationTimelineModel::load(Email email, quint64 generation)
{
    const QPointer<ConversationTimelineModel> self(this);
    QList<ConversationEvent> events;
    try {
        events = co_await m_loader(std::move(email));
    } catch (...) {
        AppLogger::general().error(u"Failed to load conversation timeline: %1"_s,
                                   errorDescription(std::current_exception()));
    }
    // A newer message's load owns the list now.
    if (!self || generation != m_generation)
        co_return;
    setEvents(std::move(events));
    setLoading(false);
}

void ConversationTimelineModel::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ConversationTimelineModel::setEvents(QList<ConversationEvent> events)
{
    if (events.isEmpty() && m_events.isEmpty())
        return;
    beginResetModel();
    m_events = std::move(events);
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace qm
