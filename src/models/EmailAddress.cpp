#include "models/EmailAddress.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

QJsonObject EmailAddress::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"name", name).set(u"address", address).object();
}

EmailAddress EmailAddress::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    EmailAddress result;
    result.name = r.optionalString(u"name");
    result.address = r.string(u"address");
    return result;
}

size_t qHash(const EmailAddress& address, size_t seed)
{
    return hashFields(seed, address.name, address.address);
}

} // namespace qm
