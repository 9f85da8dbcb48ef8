#include "models/PreferredSender.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

QString PreferredSender::displayName() const
{
    if (senderName.isEmpty() || senderName == senderAddress)
        return senderAddress;
    return u"%1 <%2>"_s.arg(senderName, senderAddress);
}

QJsonObject PreferredSender::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"senderAddress", senderAddress)
        .set(u"senderName", senderName)
        .set(u"note", note)
        .set(u"dateAdded", dateAdded)
        .object();
}

PreferredSender PreferredSender::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    PreferredSender sender;
    sender.id = r.uuid(u"id");
    sender.senderAddress = r.string(u"senderAddress");
    sender.senderName = r.string(u"senderName");
    sender.note = r.optionalString(u"note");
    sender.dateAdded = r.date(u"dateAdded");
    return sender;
}

size_t qHash(const PreferredSender& s, size_t seed)
{
    return hashFields(seed, s.id, s.senderAddress, s.senderName, s.note, s.dateAdded);
}

} // namespace qm
