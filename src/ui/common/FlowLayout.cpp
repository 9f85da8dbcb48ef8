#include "ui/common/FlowLayout.h"

#include <algorithm>
#include <limits>

namespace qm {

FlowLayout::FlowLayout(QQuickItem* parent)
    : QQuickItem(parent)
{
}

FlowLayout::FlowResult FlowLayout::flow(std::optional<qreal> maxWidth, const QList<QSizeF>& sizes, qreal spacing)
{
    const qreal limit = maxWidth.value_or(unspecifiedWidth);
    FlowResult result;
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal width = 0;
    for (const QSizeF& size : sizes) {
        // The first item of a row never moves down, however wide it is.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
        }
        result.positions.append({x, y});
        x += size.width() + spacing;
        width = std::max(width, x - spacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    result.size = {width, y + rowHeight};
    return result;
}

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    polish();
    Q_EMIT spacingChanged();
}

QList<QQuickItem*> FlowLayout::laidOutChildren() const
{
    QList<QQuickItem*> items = childItems();
    // A Repeater among the children has no size of its own; like Qt's
    // positioners, give nothing without one a place.
    items.removeIf([](const QQuickItem* item) {
        return !item->isVisible() || item->implicitWidth() <= 0 || item->implicitHeight() <= 0;
    });
    return items;
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem* child = data.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        polish();
}

void FlowLayout::updatePolish()
{
    layoutChildren();
}

void FlowLayout::layoutChildren()
{
    const QList<QQuickItem*> items = laidOutChildren();
    QList<QSizeF> sizes;
    sizes.reserve(items.size());
    for (const QQuickItem* item : items)
        sizes.append({item->implicitWidth(), item->implicitHeight()});

    // Without a width of its own the layout is as wide as one row of all its
    // children; once given a width it wraps within it.
    const FlowResult oneRow = flow(std::numeric_limits<qreal>::max(), sizes, m_spacing);
    setImplicitWidth(oneRow.size.width());
    const qreal available = width() > 0 ? width() : oneRow.size.width();
    // An item wider than the layout gets the layout's width, to wrap or elide
    // its text there rather than run past the edge.
    for (QSizeF& size : sizes)
        size.setWidth(std::min(size.width(), available));
    const FlowResult result = flow(available, sizes, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(result.positions[i]);
        items[i]->setSize(sizes[i]);
    }
    setImplicitHeight(result.size.height());
}

} // namespace qm
