#pragma once

#include "ui/SceneObjects.h"
#include "ui/common/Contrast.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace qm::test {

namespace textcontrast {

// Large text reads at 3:1: 18 points, or 14 points in bold.
inline bool isLarge(const QFont& font)
{
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    return pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
}

// The colour most pixels on the edge of `area` of `picture` show: what the
// text or symbol inside stands on, which its strokes seldom reach.
inline std::optional<QColor> groundAround(const QImage& picture, const QRect& area)
{
    const QRect inside = area.intersected(picture.rect());
    if (inside.width() < 2 || inside.height() < 2)
        return std::nullopt;
    QHash<QRgb, int> counts;
    const auto count = [&](int x, int y) { ++counts[picture.pixel(x, y) | 0xff000000]; };
    for (int x = inside.left(); x <= inside.right(); ++x) {
        count(x, inside.top());
        count(x, inside.bottom());
    }
    for (int y = inside.top() + 1; y < inside.bottom(); ++y) {
        count(inside.left(), y);
        count(inside.right(), y);
    }
    QRgb most = 0;
    int mostCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    return QColor::fromRgb(most);
}

// What an item draws that must read, and how well it must.
struct Mark
{
    QString what;
    QColor color;
    // What it is drawn on, when the item knows it; else it is read from the picture.
    std::optional<QColor> ground;
    double wanted = Contrast::readable;
};

inline std::optional<Mark> textMark(const QQuickItem& item)
{
    if (!item.inherits("QQuickText") && !item.inherits("QQuickTextInput") && !item.inherits("QQuickTextEdit"))
        return std::nullopt;
    const QString text = item.property(item.inherits("QQuickTextInput") ? "displayText" : "text").toString();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // A mark written as a character ("✓") is a symbol, not words.
    const bool words = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    const bool large = isLarge(item.property("font").value<QFont>());
    // A field's hint shows until the user types; how faint it is the
    // desktop's colour for hints says, but it must show.
    const bool hint = item.inherits("QQuickPlaceholderText");
    return Mark{u'"' + text.simplified().left(40) + u'"', item.property("color").value<QColor>(), std::nullopt,
                large || !words || hint ? Contrast::distinct : Contrast::readable};
}

// A symbol of ours (Symbol.qml): its glyph on what it stands on, a glyph on
// a disc on the disc, a ring on what it stands on.
inline std::optional<Mark> symbolMark(const QQuickItem& item)
{
    if (!item.property("symbolName").isValid() || !item.property("tint").isValid())
        return std::nullopt;
    const QString what = QStringLiteral("symbol ") + item.property("symbolName").toString();
    const auto tint = item.property("tint").value<QColor>();
    // Plain, Disc, Ring, as Icons names the shapes.
    const int shape = item.property("shape").toInt();
    if (shape == 2)
        return Mark{what, tint, std::nullopt, Contrast::distinct};
    for (const QQuickItem* child : item.childItems()) {
        if (!child->property("fill").isValid())
            continue;
        const auto fill = child->property("fill").value<QColor>();
        // Icons that carry their own colours keep them.
        if (fill.alpha() == 0)
            return std::nullopt;
        return Mark{what, fill, shape == 1 ? std::optional(tint) : std::nullopt, Contrast::distinct};
    }
    return std::nullopt;
}

// An icon the style or a button draws in one colour.
inline std::optional<Mark> iconMark(const QQuickItem& item)
{
    if (!item.inherits("QQuickIconImage"))
        return std::nullopt;
    const auto color = item.property("color").value<QColor>();
    if (color.alpha() == 0)
        return std::nullopt;
    return Mark{QStringLiteral("icon ") + item.property("name").toString(), color, std::nullopt, Contrast::distinct};
}

// A popup shown over the window, in the order they are drawn.
struct Layer
{
    const QQuickItem* panel = nullptr;
    QRectF area;
    bool dims = false;
};

// The desktop's own colours of a selection, which come with its colour
// scheme as they are: Qt's and Breeze's both draw white on a blue that holds
// it at under 4.5:1, in their light schemes as in their dark ones.
inline bool isSelection(const QColor& drawn, const QColor& ground)
{
    const QPalette palette = QGuiApplication::palette();
    return drawn.rgb() == palette.color(QPalette::HighlightedText).rgb()
           && ground.rgb() == palette.color(QPalette::Highlight).rgb();
}

struct Walk
{
    const QImage& picture;
    QList<Layer> layers;
    QStringList problems;

    // Whether a popup above the layer `layer` (-1: the window) covers or dims `area`.
    [[nodiscard]] bool hidden(const QRectF& area, int layer) const
    {
        for (int above = layer + 1; above < layers.size(); ++above) {
            if (layers.at(above).dims || layers.at(above).area.intersects(area))
                return true;
        }
        return false;
    }

    void check(const QQuickItem& item, const Mark& mark, double opacity, const QRectF& clip, int layer)
    {
        const QRectF area = item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).intersected(clip);
        if (area.isEmpty() || hidden(area, layer))
            return;
        const qreal ratio = picture.devicePixelRatio();
        const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
        const std::optional<QColor> ground = mark.ground ? mark.ground : groundAround(picture, pixels);
        if (!ground)
            return;
        QColor color = mark.color;
        color.setAlphaF(float(color.alphaF() * opacity));
        const QColor drawn = Contrast::over(color, *ground);
        if (isSelection(drawn, *ground))
            return;
        const double contrast = Contrast::ratio(drawn, *ground);
        // A colour made just readable is drawn with its channels and its
        // ground's rounded to whole steps: a few hundredths either way.
        if (contrast < mark.wanted - 0.1)
            problems.append(QStringLiteral("%1 at %2:1 (%3 on %4)")
                                .arg(mark.what)
                                .arg(contrast, 0, 'f', 2)
                                .arg(drawn.name(), ground->name()));
    }

    void visit(const QQuickItem& item, double opacity, QRectF clip, int layer)
    {
        // A web view's page is the message's own, drawn by the web engine.
        if (!item.isVisible() || item.inherits("QQuickWebEngineView"))
            return;
        opacity *= item.opacity();
        // Faded out, or on its way in or out: not there to read.
        if (opacity < 0.5)
            return;
        if (item.clip())
            clip = clip.intersected(item.mapRectToScene(QRectF(0, 0, item.width(), item.height())));
        if (item.inherits("QQuickPopupItem"))
            layer = indexOfLayer(item);
        if (item.isEnabled()) {
            for (const auto& mark : {textMark(item), symbolMark(item), iconMark(item)}) {
                if (mark)
                    check(item, *mark, opacity, clip, layer);
            }
        }
        for (const QQuickItem* child : item.childItems())
            visit(*child, opacity, clip, layer);
    }

    [[nodiscard]] int indexOfLayer(const QQuickItem& panel) const
    {
        for (int index = 0; index < layers.size(); ++index) {
            if (layers.at(index).panel == &panel)
                return index;
        }
        return -1;
    }
};

} // namespace textcontrast

// What reads too faintly in `picture`, a grab of `window`: each shown text
// under 4.5:1 against what it is drawn on (large text under 3:1), each
// symbol and single-colour icon under 3:1, as "<what> at <ratio>:1 (<colour>
// on <colour>)". Only what shows counts: not what a popup covers or dims,
// what is faded out or what cannot be used.
inline QStringList unreadableIn(const QQuickWindow& window, const QImage& picture)
{
    textcontrast::Walk walk{picture, {}, {}};
    const QQuickItem* root = sceneRoot(window);
    for (const QQuickItem* layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        QList<QQuickItem*> panels = layer->childItems();
        std::stable_sort(panels.begin(), panels.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (const QQuickItem* panel : panels) {
            const QObject* popup = panel->parent();
            if (!panel->inherits("QQuickPopupItem") || !panel->isVisible() || !popup)
                continue;
            walk.layers.append({panel, panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height())),
                                popup->property("modal").toBool() || popup->property("dim").toBool()});
        }
    }
    walk.visit(*root, 1.0, QRectF(QPointF(0, 0), QSizeF(window.size())), -1);
    return walk.problems;
}

} // namespace qm::test
