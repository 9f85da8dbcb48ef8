#include "models/ActionLearningExample.h"

#include "core/Graphemes.h"
#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype subjectLength = 60;

} // namespace

QString ActionLearningExample::displayString() const
{
    QString line;
    if (isManualCorrection)
        line += u"✓ "_s;
    // Empty pieces count here: "someone@" shows an empty domain.
    const QString domain = from.split(u'@').last();
    line += u"Subject: \""_s + Graphemes::prefix(subject, subjectLength) + u"\" | From: "_s + domain;
    return line;
}

QJsonObject ActionLearningExample::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"subject", subject)
        .set(u"from", from)
        .set(u"bodySnippet", bodySnippet)
        .set(u"timestamp", timestamp)
        .set(u"actionRequired", actionRequired)
        .set(u"isManualCorrection", isManualCorrection)
        .object();
}

ActionLearningExample ActionLearningExample::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    ActionLearningExample example;
    example.subject = r.string(u"subject");
    example.from = r.string(u"from");
    example.bodySnippet = r.string(u"bodySnippet");
    example.timestamp = r.date(u"timestamp");
    example.actionRequired = r.boolean(u"actionRequired");
    example.isManualCorrection = r.boolean(u"isManualCorrection");
    return example;
}

size_t qHash(const ActionLearningExample& e, size_t seed)
{
    return hashFields(seed, e.subject, e.from, e.bodySnippet, e.timestamp, e.actionRequired, e.isManualCorrection);
}

} // namespace qm
