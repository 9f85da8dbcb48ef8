#include "models/EmailAddress.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

bool EmailAddress::isUsableAddress(QStringView address)
{
    return std::any_of(address.cbegin(), address.cend(), [](QChar c) { return !c.isSpace(); });
}

QJsonObject EmailAddress::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"name", name).set(u"address", address).object();
}

EmailAddress EmailAddress::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    EmailAddress result;
    result.name = r.optionalString("name"_L1);
    result.address = r.string("address"_L1);
    return result;
}

size_t qHash(const EmailAddress& address, size_t seed)
{
    return hashFields(seed, address.name, address.address);
}

} // namespace qm
