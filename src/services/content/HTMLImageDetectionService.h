#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Recognises image references in an HTML text and points remote ones at an
// inline blank image. A reference is remote when its address starts with
// http://, https:// or // (in any letter case); cid:, data:, relative and other
// addresses are left alone. Pure functions, safe on any thread.
namespace HTMLImageDetectionService {

// The one-pixel transparent PNG that blocked images show.
inline constexpr auto blankImage =
    u"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// True whenever `blockRemoteImages` would change the text.
[[nodiscard]] bool containsRemoteImages(const QString& html);

// Every remote img source, CSS background address and srcset value replaced
// by the blank image; quoted sources keep their quote character.
[[nodiscard]] QString blockRemoteImages(const QString& html);

// The image sources found by four patterns (quoted and unquoted img sources,
// CSS background addresses, srcset values), pattern by pattern in text order,
// duplicates kept.
[[nodiscard]] QStringList extractImageSources(const QString& html);

} // namespace HTMLImageDetectionService

} // namespace qm
