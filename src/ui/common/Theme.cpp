#include "ui/common/Theme.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/common/Contrast.h"
#include "ui/state/UiContext.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <cmath>

namespace qm {

namespace {

QPalette palette()
{
    return QGuiApplication::palette();
}

bool isSemiboldByDefault(Theme::TextStyle style)
{
    switch (style) {
    case Theme::TextStyle::largeTitle:
    case Theme::TextStyle::title:
    case Theme::TextStyle::title2:
    case Theme::TextStyle::title3:
    case Theme::TextStyle::headline:
        return true;
    default:
        return false;
    }
}

// A desktop's type scale, its sizes over a 13-pixel body text.
constexpr double referenceBody = 13;

double sizeOverReferenceBody(Theme::TextStyle style)
{
    switch (style) {
    case Theme::TextStyle::largeTitle:
        return 26;
    case Theme::TextStyle::title:
        return 22;
    case Theme::TextStyle::title2:
        return 17;
    case Theme::TextStyle::title3:
        return 15;
    case Theme::TextStyle::subheadline:
        return 11;
    case Theme::TextStyle::callout:
        return 12;
    case Theme::TextStyle::footnote:
    case Theme::TextStyle::caption:
    case Theme::TextStyle::caption2:
        return 10;
    case Theme::TextStyle::headline:
    case Theme::TextStyle::body:
        return referenceBody;
    }
    return referenceBody;
}

// Smaller text is hard to read on a desktop screen at its own scale.
constexpr double smallestSize = 10;

// The desktop font's size in whole pixels, as the desktop draws it: a 10-point
// font at 96 dots per inch is 13 pixels.
double desktopBodySize()
{
    const QFont font = QGuiApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dotsPerInch = screen ? screen->logicalDotsPerInchY() : 96;
    return std::max(1.0, std::round(font.pointSizeF() * dotsPerInch / 72));
}

QFont fontOfSize(double pixels)
{
    QFont font = QGuiApplication::font();
    // Pixels are whole; the nearest keeps 14.3 and 14.7 as close as they get.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    return font;
}

} // namespace

Theme::Theme(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(&preferences)
{
    connect(&preferences, &Preferences::textScaleFactorChanged, this, &Theme::textScaleChanged);
    connect(this, &Theme::textScaleChanged, this, &Theme::fontsChanged);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    return new Theme(*UiContext::appContext().appState().preferences());
}

double Theme::textScale() const
{
    return m_preferences ? m_preferences->textScaleFactor() : 1.0;
}

double Theme::baseSize(TextStyle style)
{
    // Multiplied first, so that a 13-pixel body gives the table's sizes exactly.
    return std::max(smallestSize, desktopBodySize() * sizeOverReferenceBody(style) / referenceBody);
}

QFont Theme::font(TextStyle style, std::optional<QFont::Weight> weight) const
{
    const QFont::Weight styleWeight = isSemiboldByDefault(style) ? QFont::DemiBold : QFont::Normal;
    return sizedFont(baseSize(style), weight.value_or(styleWeight));
}

QFont Theme::sizedFont(double points, QFont::Weight weight) const
{
    QFont result = fontOfSize(points * textScale());
    result.setWeight(weight);
    return result;
}

QFont Theme::monospacedFont(TextStyle style) const
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(fontOfSize(baseSize(style) * textScale()).pixelSize());
    return result;
}

double Theme::spacingScale() const
{
    return body().pixelSize() / 17.0;
}

QString Theme::monospaceFamily() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QColor Theme::accent() const
{
    return palette().color(QPalette::Highlight);
}

QColor Theme::primaryText() const
{
    return palette().color(QPalette::WindowText);
}

QColor Theme::secondaryText() const
{
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.6F);
    return color;
}

QColor Theme::controlBackground() const
{
    return palette().color(QPalette::Base);
}

QColor Theme::windowBackground() const
{
    return palette().color(QPalette::Window);
}

QColor Theme::separator() const
{
    return palette().color(QPalette::Mid);
}

QColor Theme::hoverFill()
{
    QColor color = gray();
    color.setAlphaF(0.2F);
    return color;
}

QColor Theme::selectedBackground(bool isSelected, bool isHovered) const
{
    if (isSelected) {
        QColor color = accent();
        color.setAlphaF(0.1F);
        return color;
    }
    const QColor base = controlBackground();
    if (!isHovered)
        return base;
    const auto toWhite = [](float channel) { return channel + (1.0F - channel) * 0.05F; };
    return QColor::fromRgbF(toWhite(base.redF()), toWhite(base.greenF()), toWhite(base.blueF()), base.alphaF());
}

QColor Theme::readableOn(const QColor& text, const QColor& background) const
{
    return Contrast::readableOn(text, {Contrast::over(background, windowBackground())});
}

QList<QColor> Theme::drawnOverWindow(const QVariantList& backgrounds) const
{
    QList<QColor> drawn;
    for (const QVariant& background : backgrounds)
        drawn.append(Contrast::over(background.value<QColor>(), windowBackground()));
    if (drawn.isEmpty())
        drawn.append(windowBackground());
    return drawn;
}

QColor Theme::readableOnAll(const QColor& text, const QVariantList& backgrounds) const
{
    return Contrast::readableOn(text, drawnOverWindow(backgrounds));
}

QColor Theme::symbolOn(const QColor& symbol, const QVariantList& backgrounds) const
{
    return Contrast::readableOn(symbol, drawnOverWindow(backgrounds), Contrast::distinct);
}

QColor Theme::glyphOn(const QColor& fill)
{
    const QColor white(Qt::white);
    return Contrast::ratio(white, fill) >= Contrast::distinct ? white : QColor(0x1d, 0x1d, 0x1f);
}

QColor Theme::edgeOn(const QColor& background) const
{
    // It shows against the surface and against the window around it.
    return Contrast::readableOn(separator(), {Contrast::over(background, windowBackground()), windowBackground()},
                                Contrast::distinct);
}

QColor Theme::chipText(const QColor& text, const QColor& chip, double fillOpacity, const QColor& surface) const
{
    QColor fill = chip.toRgb();
    fill.setAlphaF(float(fillOpacity));
    return readableOn(text, Contrast::over(fill, Contrast::over(surface, windowBackground())));
}

QList<qreal> Theme::cardBorderDashes(bool isSelected, bool isFocused)
{
    if (isFocused && !isSelected)
        return {4, 3};
    return {};
}

bool Theme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        Q_EMIT paletteChanged();
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange)
        Q_EMIT fontsChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace qm
