#pragma once

#include "ui/common/Contrast.h"

#include <QImage>
#include <QQuickItem>

#include <algorithm>

namespace qm::test {

// Where `item` stands in the picture of its window.
inline QRect pixelsOf(const QImage& picture, const QQuickItem* item)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(area.topLeft() * ratio, area.size() * ratio).toRect();
}

// How far the line drawn at `edge` stands out from what lies `reach` pixels
// before and after it along `step`: the better of the pixels on and about
// the line, against the weaker of its two sides.
inline double edgeContrast(const QImage& picture, QPoint edge, QPoint step, int reach)
{
    const auto ratioAt = [&picture](QPoint a, QPoint b) {
        return Contrast::ratio(picture.pixelColor(a), picture.pixelColor(b));
    };
    double best = 1;
    for (const int offset : {-1, 0, 1}) {
        const QPoint line = edge + offset * step;
        best = std::max(best, std::min(ratioAt(line, edge - reach * step), ratioAt(line, edge + reach * step)));
    }
    return best;
}

// How far the ring `ring` draws stands out from its inside and from what is
// around it, at its left.
inline double ringContrast(const QImage& picture, const QQuickItem* ring)
{
    const QRect area = pixelsOf(picture, ring);
    return edgeContrast(picture, {area.left(), area.center().y()}, {1, 0}, std::max(2, area.width() / 4));
}

} // namespace qm::test
