#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// Wraps its children left to right into as many rows as its width needs, like
// words in a paragraph. Each child keeps its implicit size; items of a row are
// top-aligned and packed from the left; `spacing` separates the items of a row
// and the rows. A child wider than the layout stands alone on its row, given
// the layout's width; a hidden child, or one without a size of its own, takes
// no place.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    // One pass of the rules: the overall size and each child's top-left corner.
    struct FlowResult
    {
        QSizeF size;
        QList<QPointF> positions;
    };

    // The width used when none is proposed.
    static constexpr qreal unspecifiedWidth = 10;

    explicit FlowLayout(QQuickItem* parent = nullptr);

    // Lays out children of `sizes` within `maxWidth` (none: `unspecifiedWidth`).
    [[nodiscard]] static FlowResult flow(std::optional<qreal> maxWidth, const QList<QSizeF>& sizes, qreal spacing);

    // Places the visible children now, as the next polish would.
    void layoutChildren();

    [[nodiscard]] qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    [[nodiscard]] QList<QQuickItem*> laidOutChildren() const;

    qreal m_spacing = 0;
};

} // namespace qm
