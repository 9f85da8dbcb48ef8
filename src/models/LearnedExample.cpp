#include "models/LearnedExample.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The part after the last "@", ignoring empty pieces; the whole text when no
// piece is left.
QString senderDomain(const QString& from)
{
    const QStringList pieces = from.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? from : pieces.last();
}

} // namespace

QString LearnedExample::displayString() const
{
    QString line;
    if (isManualCorrection)
        line += u"✓ "_s;
    line += u"Subject: \""_s + subject + u"\" | From: "_s + senderDomain(from);
    if (!secondaryLabels.isEmpty()) {
        QStringList names;
        for (const SecondaryLabel label : secondaryLabels)
            names.append(enumToString(label));
        line += u" | "_s + names.join(u", "_s);
    }
    return line;
}

QJsonObject LearnedExample::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"subject", subject)
        .set(u"from", from)
        .set(u"bodySnippet", bodySnippet)
        .set(u"timestamp", timestamp)
        .set(u"isManualCorrection", isManualCorrection)
        .set(u"secondaryLabels", secondaryLabels)
        .object();
}

LearnedExample LearnedExample::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    LearnedExample example;
    example.subject = r.string(u"subject");
    example.from = r.string(u"from");
    example.bodySnippet = r.string(u"bodySnippet");
    example.timestamp = r.date(u"timestamp");
    example.isManualCorrection = r.boolean(u"isManualCorrection");
    example.secondaryLabels = r.enumerationList<SecondaryLabel>(u"secondaryLabels");
    return example;
}

size_t qHash(const LearnedExample& e, size_t seed)
{
    return hashFields(seed, e.subject, e.from, e.bodySnippet, e.timestamp, e.isManualCorrection, e.secondaryLabels);
}

} // namespace qm
