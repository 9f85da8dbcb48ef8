#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

class Preferences;

// The look every screen shares: fonts of the text styles scaled by the user's
// text size, the named colours over the system palette, and the card and
// hover colours. Body text is the desktop's own font size; the other styles
// keep a desktop's proportions to it. Fonts are set in whole pixels. Its text
// scale follows the preferences and its fonts the desktop's, so a change of
// either reaches every open window at once.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(QFont largeTitle READ largeTitle NOTIFY fontsChanged)
    Q_PROPERTY(QFont title READ title NOTIFY fontsChanged)
    Q_PROPERTY(QFont title2 READ title2 NOTIFY fontsChanged)
    Q_PROPERTY(QFont title3 READ title3 NOTIFY fontsChanged)
    Q_PROPERTY(QFont headline READ headline NOTIFY fontsChanged)
    Q_PROPERTY(QFont subheadline READ subheadline NOTIFY fontsChanged)
    Q_PROPERTY(QFont body READ body NOTIFY fontsChanged)
    Q_PROPERTY(QFont callout READ callout NOTIFY fontsChanged)
    Q_PROPERTY(QFont footnote READ footnote NOTIFY fontsChanged)
    Q_PROPERTY(QFont caption READ caption NOTIFY fontsChanged)
    Q_PROPERTY(QFont caption2 READ caption2 NOTIFY fontsChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(double spacingScale READ spacingScale NOTIFY fontsChanged)

    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY paletteChanged)
    Q_PROPERTY(QColor hoverFill READ hoverFill CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor gray READ gray CONSTANT)

public:
    enum class TextStyle {
        largeTitle,
        title,
        title2,
        title3,
        headline,
        subheadline,
        body,
        callout,
        footnote,
        caption,
        caption2
    };
    Q_ENUM(TextStyle)

    // Follows `preferences`, which must outlive the theme.
    explicit Theme(Preferences& preferences, QObject* parent = nullptr);
    // The theme of the screens' application context.
    static Theme* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] double textScale() const;

    // The style's base size times the text scale, in the given weight or,
    // with none, semibold for the titles and the headline, else regular.
    [[nodiscard]] QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt) const;
    // A fixed size times the text scale.
    [[nodiscard]] QFont sizedFont(double points, QFont::Weight weight) const;
    // The style's size in the fixed-pitch family, in the family's own weight.
    [[nodiscard]] QFont monospacedFont(TextStyle style) const;
    // The style's size in pixels at a text scale of 1: the desktop font's
    // size for body text, the others in proportion and never under 10.
    [[nodiscard]] static double baseSize(TextStyle style);

    [[nodiscard]] QFont largeTitle() const { return font(TextStyle::largeTitle); }
    [[nodiscard]] QFont title() const { return font(TextStyle::title); }
    [[nodiscard]] QFont title2() const { return font(TextStyle::title2); }
    [[nodiscard]] QFont title3() const { return font(TextStyle::title3); }
    [[nodiscard]] QFont headline() const { return font(TextStyle::headline); }
    [[nodiscard]] QFont subheadline() const { return font(TextStyle::subheadline); }
    [[nodiscard]] QFont body() const { return font(TextStyle::body); }
    [[nodiscard]] QFont callout() const { return font(TextStyle::callout); }
    [[nodiscard]] QFont footnote() const { return font(TextStyle::footnote); }
    [[nodiscard]] QFont caption() const { return font(TextStyle::caption); }
    [[nodiscard]] QFont caption2() const { return font(TextStyle::caption2); }
    [[nodiscard]] QString monospaceFamily() const;
    // Paddings, gaps and control sizes that were measured against a 17-pixel
    // body text, times this, keep their proportion to the text as it is.
    [[nodiscard]] double spacingScale() const;

    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QColor primaryText() const;
    [[nodiscard]] QColor secondaryText() const;
    [[nodiscard]] QColor controlBackground() const;
    [[nodiscard]] QColor windowBackground() const;
    [[nodiscard]] QColor separator() const;
    [[nodiscard]] static QColor hoverFill();
    [[nodiscard]] static QColor orange() { return {0xff, 0x95, 0x00}; }
    [[nodiscard]] static QColor green() { return {0x28, 0xa7, 0x45}; }
    [[nodiscard]] static QColor blue() { return {0x00, 0x7a, 0xff}; }
    [[nodiscard]] static QColor red() { return {0xff, 0x3b, 0x30}; }
    [[nodiscard]] static QColor gray() { return {0x8e, 0x8e, 0x93}; }

    // A selectable card's fill: the accent at 10 % when selected, the control
    // background a little toward white under the pointer, else the control
    // background.
    Q_INVOKABLE QColor selectedBackground(bool isSelected, bool isHovered) const;
    // `text` as it reads at 4.5:1 or more on `background`: darkened on a
    // light background, lightened on a dark one, unchanged when it reads.
    // A translucent background is taken as drawn over the window's.
    Q_INVOKABLE QColor readableOn(const QColor& text, const QColor& background) const;
    // The same on each of `backgrounds` (colours), such as the ends of a
    // button face's gradient.
    Q_INVOKABLE QColor readableOnAll(const QColor& text, const QVariantList& backgrounds) const;
    // The line that edges a surface of `background` (a menu, a ring): the
    // separator's colour, moved to stand out at 3:1 against the surface and
    // the window, in a light palette and a dark one alike. The style's own
    // line, a shade darker than the window, vanishes on a dark palette's
    // fields and lists.
    Q_INVOKABLE QColor edgeOn(const QColor& background) const;
    // The text of a chip filled with `chip` at `fillOpacity` and drawn on
    // `surface`, made to read on that fill as `readableOn` does.
    Q_INVOKABLE QColor chipText(const QColor& text, const QColor& chip, double fillOpacity,
                                const QColor& surface) const;
    // A symbol of `symbol` as it stands out at 3:1 or more on each of
    // `backgrounds` (colours), moved as `readableOn` moves text: symbols and
    // marks need less than text does.
    Q_INVOKABLE QColor symbolOn(const QColor& symbol, const QVariantList& backgrounds) const;
    // What a glyph on a disc or box filled with `fill` is drawn in: white,
    // or a near-black where white would not stand out at 3:1.
    Q_INVOKABLE static QColor glyphOn(const QColor& fill);
    // A card border's dash pattern in units of its 1-pixel width: dashed
    // (4 drawn, 3 left out) when focused but not selected, else solid (empty).
    Q_INVOKABLE static QList<qreal> cardBorderDashes(bool isSelected, bool isFocused);

Q_SIGNALS:
    void textScaleChanged();
    // The text scale or the desktop's font changed.
    void fontsChanged();
    void paletteChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each of `backgrounds` as drawn over the window, or the window alone.
    [[nodiscard]] QList<QColor> drawnOverWindow(const QVariantList& backgrounds) const;

    QPointer<Preferences> m_preferences;
};

} // namespace qm
