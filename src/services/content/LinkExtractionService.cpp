#include "services/content/LinkExtractionService.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qm::LinkExtractionService {

namespace {

using namespace Qt::StringLiterals;

QString withoutLeadingWww(const QString& host)
{
    return host.startsWith(u"www."_s, Qt::CaseInsensitive) ? host.mid(4) : host;
}

} // namespace

QStringList extractLinks(const QString& html)
{
    if (html.isEmpty())
        return {};
    static const QRegularExpression linkPattern(uR"(href\s*=\s*["']([^"']+)["'])"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    static const std::array droppedPrefixes{u"mailto:"_s, u"javascript:"_s, u"data:"_s, u"#"_s, u"tel:"_s};
    QStringList links;
    for (auto it = linkPattern.globalMatch(html); it.hasNext();) {
        const QString link = it.next().captured(1);
        const QString lower = link.toLower();
        const bool dropped = std::any_of(droppedPrefixes.begin(), droppedPrefixes.end(),
                                         [&lower](const QString& prefix) { return lower.startsWith(prefix); });
        if (!dropped)
            links.append(link);
    }
    return links;
}

std::optional<QString> extractDomain(const QString& url)
{
    if (url.isEmpty())
        return std::nullopt;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return withoutLeadingWww(parsed.host().toLower());
    static const QRegularExpression fallback(u"(?:https?://)?([^/:?\\s#]+)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const auto match = fallback.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    return withoutLeadingWww(match.captured(1)).toLower();
}

QStringList extractLinkDomains(const QString& html)
{
    QStringList domains;
    for (const QString& link : extractLinks(html)) {
        if (auto domain = extractDomain(link))
            domains.append(*domain);
    }
    domains.removeDuplicates();
    std::sort(domains.begin(), domains.end());
    return domains;
}

} // namespace qm::LinkExtractionService
