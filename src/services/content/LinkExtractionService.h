#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Finds the links of an HTML message body and the web domains they point to.
// Never fails: any problem gives an empty list or no domain.
namespace LinkExtractionService {

// Every href value in order, duplicates kept, exactly as written, without
// mailto:, javascript:, data:, tel: and in-page (#) links.
[[nodiscard]] QStringList extractLinks(const QString& html);

// The lower-case host of a link without one leading "www.", or none.
[[nodiscard]] std::optional<QString> extractDomain(const QString& url);

// The distinct domains of all links, sorted.
[[nodiscard]] QStringList extractLinkDomains(const QString& html);

} // namespace LinkExtractionService

} // namespace qm
