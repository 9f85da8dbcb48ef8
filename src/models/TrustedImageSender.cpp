#include "models/TrustedImageSender.h"

#include "models/RecordHash.h"

namespace qm {

QJsonObject TrustedImageSender::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"senderAddress", senderAddress)
        .set(u"senderName", senderName)
        .set(u"dateAdded", dateAdded)
        .object();
}

TrustedImageSender TrustedImageSender::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    TrustedImageSender sender;
    sender.id = r.uuid(u"id");
    sender.senderAddress = r.string(u"senderAddress");
    sender.senderName = r.string(u"senderName");
    sender.dateAdded = r.date(u"dateAdded");
    return sender;
}

size_t qHash(const TrustedImageSender& s, size_t seed)
{
    return hashFields(seed, s.id, s.senderAddress, s.senderName, s.dateAdded);
}

} // namespace qm
