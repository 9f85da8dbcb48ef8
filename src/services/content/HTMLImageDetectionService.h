#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Recognises image references in an HTML text.
namespace HTMLImageDetectionService {

// The image sources found by four patterns (quoted and unquoted img sources,
// CSS background addresses, srcset values), pattern by pattern in text order,
// duplicates kept.
[[nodiscard]] QStringList extractImageSources(const QString& html);

} // namespace HTMLImageDetectionService

} // namespace qm
