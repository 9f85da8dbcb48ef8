#include "ui/common/Theme.h"

#include "app/AppContext.h"
#include "state/AppState.h"
#include "state/Preferences.h"
#include "ui/state/UiContext.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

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
    switch (style) {
    case TextStyle::largeTitle:
        return 34;
    case TextStyle::title:
        return 28;
    case TextStyle::title2:
        return 22;
    case TextStyle::title3:
        return 20;
    case TextStyle::headline:
        return 17;
    case TextStyle::subheadline:
        return 15;
    case TextStyle::body:
        return 17;
    case TextStyle::callout:
        return 16;
    case TextStyle::footnote:
        return 13;
    case TextStyle::caption:
        return 12;
    case TextStyle::caption2:
        return 11;
    }
    return 17;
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
    return QObject::eventFilter(watched, event);
}

} // namespace qm
