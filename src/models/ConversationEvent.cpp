#include "models/ConversationEvent.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

QJsonObject ConversationEvent::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"date", date)
        .set(u"type", type)
        .set(u"participant", participant.toJson(dates))
        .set(u"subject", subject)
        .set(u"snippet", snippet)
        .object();
}

ConversationEvent ConversationEvent::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    ConversationEvent event;
    event.id = r.string(u"id");
    event.date = r.date(u"date");
    event.type = r.enumeration<ConversationEventType>(u"type");
    event.participant = EmailAddress::fromJson(r.childObject(u"participant"), dates);
    event.subject = r.string(u"subject");
    event.snippet = r.string(u"snippet");
    return event;
}

size_t qHash(const ConversationEvent& e, size_t seed)
{
    return hashFields(seed, e.id, e.date, e.type, e.participant, e.subject, e.snippet);
}

} // namespace qm
