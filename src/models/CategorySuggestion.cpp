#include "models/CategorySuggestion.h"

#include "core/JsonCoding.h"

#include <QJsonArray>

namespace qm {

using namespace Qt::StringLiterals;

QJsonObject CategorySuggestion::toJson() const
{
    return {{u"name"_s, name},
            {u"description"_s, description},
            {u"rationale"_s, rationale},
            {u"examples"_s, QJsonArray::fromStringList(examples)}};
}

CategorySuggestion CategorySuggestion::fromJson(const QJsonObject& object)
{
    const JsonReader r(object);
    CategorySuggestion suggestion;
    suggestion.name = r.string(u"name");
    suggestion.description = r.string(u"description");
    suggestion.rationale = r.string(u"rationale");
    suggestion.examples = r.stringList(u"examples");
    return suggestion;
}

} // namespace qm
