#pragma once

#include <QColor>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

namespace qm {

// A symbol's icon file drawn at the size asked for and, unless the tint is
// fully transparent, filled with the tint wherever it draws. The image cache
// of the screens keeps each drawing by its address, so the many cards that
// show one symbol in one colour share a single drawing and a single texture,
// where a tinted icon image would read, draw and recolour it for every card.
//
// Only the icon theme's own SVG files are drawn: an address that names any
// other file gives an empty image.
class SymbolImageProvider : public QQuickImageProvider
{
public:
    static constexpr QStringView name = u"symbol";

    SymbolImageProvider();

    // The address of `file` drawn in `tint`; empty for no file.
    [[nodiscard]] static QUrl address(const QString& file, const QColor& tint);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace qm
