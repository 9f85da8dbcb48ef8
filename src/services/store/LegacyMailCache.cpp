#include "services/store/LegacyMailCache.h"

#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"

namespace qm::LegacyMailCache {

Contents decode(const QByteArray& data)
{
    const QJsonObject entries = JsonReader::parseObject(data);
    Contents contents;
    contents.emails.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->isObject()) {
            ++contents.skipped;
            continue;
        }
        try {
            contents.emails.append(Email::fromJson(it->toObject()));
        } catch (const JsonDecodeError&) {
            ++contents.skipped;
        }
    }
    return contents;
}

} // namespace qm::LegacyMailCache
