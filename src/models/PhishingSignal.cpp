#include "models/PhishingSignal.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

QJsonObject PhishingSignal::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"type", type).set(u"severity", severity).set(u"description", description).object();
}

PhishingSignal PhishingSignal::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    PhishingSignal signal;
    signal.type = r.enumeration<PhishingSignalType>(u"type");
    signal.severity = r.enumeration<PhishingSeverity>(u"severity");
    signal.description = r.string(u"description");
    return signal;
}

size_t qHash(const PhishingSignal& signal, size_t seed)
{
    return hashFields(seed, signal.type, signal.severity, signal.description);
}

} // namespace qm
