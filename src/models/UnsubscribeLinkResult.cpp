#include "models/UnsubscribeLinkResult.h"

#include "models/RecordHash.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QString linkSeparator = u"|||"_s;

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

UnsubscribeLinkResult UnsubscribeLinkResult::found(const QString& link, double confidence, const QString& sourceEmailId)
{
    UnsubscribeLinkResult result(Kind::found);
    result.m_text = link;
    result.m_confidence = confidence;
    result.m_sourceEmailId = sourceEmailId;
    return result;
}

UnsubscribeLinkResult UnsubscribeLinkResult::notFound(const QString& reason)
{
    UnsubscribeLinkResult result(Kind::notFound);
    result.m_text = reason;
    return result;
}

UnsubscribeLinkResult UnsubscribeLinkResult::multipleFound(const QStringList& links)
{
    UnsubscribeLinkResult result(Kind::multipleFound);
    result.m_links = links;
    return result;
}

UnsubscribeLinkResult UnsubscribeLinkResult::error(const QString& message)
{
    UnsubscribeLinkResult result(Kind::error);
    result.m_text = message;
    return result;
}

UnsubscribeLinkResult::Persisted UnsubscribeLinkResult::persisted() const
{
    switch (m_kind) {
    case Kind::notSearched:
        return {u"notSearched"_s};
    case Kind::searching:
        return {u"searching"_s};
    case Kind::found:
        return {u"found"_s, m_text, m_confidence, m_sourceEmailId};
    case Kind::notFound:
        return {u"notFound"_s, m_text};
    case Kind::multipleFound:
        return {u"multipleFound"_s, m_links.join(linkSeparator)};
    case Kind::error:
        return {u"error"_s, m_text};
    case Kind::unsubscribed:
        return {u"unsubscribed"_s};
    }
    return {u"notSearched"_s};
}

std::optional<UnsubscribeLinkResult> UnsubscribeLinkResult::fromPersistence(const std::optional<QString>& status,
                                                                            const std::optional<QString>& link,
                                                                            double confidence,
                                                                            const std::optional<QString>& sourceEmailId)
{
    if (!status)
        return std::nullopt;
    const auto text = nonEmpty(link);
    if (*status == u"notSearched" || *status == u"searching")
        return notSearched();
    if (*status == u"found") {
        const auto source = nonEmpty(sourceEmailId);
        if (text && source)
            return found(*text, confidence, *source);
        return notSearched();
    }
    if (*status == u"notFound")
        return notFound(text.value_or(u"Previously searched"_s));
    if (*status == u"multipleFound")
        return multipleFound(text ? text->split(linkSeparator) : QStringList());
    if (*status == u"error")
        return error(text.value_or(u"Unknown error"_s));
    if (*status == u"unsubscribed")
        return unsubscribed();
    return std::nullopt;
}

size_t qHash(const UnsubscribeLinkResult& r, size_t seed)
{
    return hashFields(seed, r.kind(), r.text(), r.confidence(), r.sourceEmailId(), r.links());
}

} // namespace qm
