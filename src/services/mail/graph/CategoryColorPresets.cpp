#include "services/mail/graph/CategoryColorPresets.h"

#include "services/mail/MailboxNames.h"

namespace qm {

QString CategoryColorPresets::colorFor(const QString& name)
{
    const QString normalized = normalizedName(name);
    for (const auto& [keyword, preset] : keywords) {
        if (normalized == keyword)
            return preset.toString();
    }
    return fallback.at(stableHash(normalized) % fallback.size()).toString();
}

QString CategoryColorPresets::normalizedName(const QString& name)
{
    return MailboxNames::stripCategoryPrefix(name).toLower();
}

quint64 CategoryColorPresets::stableHash(const QString& text)
{
    constexpr quint64 offsetBasis = 14695981039346656037ULL;
    constexpr quint64 prime = 1099511628211ULL;
    quint64 hash = offsetBasis;
    for (const char byte : text.normalized(QString::NormalizationForm_C).toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= prime;
    }
    return hash;
}

} // namespace qm
