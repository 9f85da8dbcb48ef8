#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// What the colour dialog holds: one opaque colour, as hue, saturation and
// brightness for its picker and as the hexadecimal text the forms write
// ("#D94F00"), so that a colour reads the same in the dialog and beside it.
// The text field takes either letter case.
class ColorPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double hue READ hue WRITE setHue NOTIFY colorChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY colorChanged)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY colorChanged)
    Q_PROPERTY(QColor pureHue READ pureHue NOTIFY colorChanged)
    Q_PROPERTY(QString hexText READ hexText NOTIFY colorChanged)
    Q_PROPERTY(QVariantList swatches READ swatches CONSTANT)

public:
    explicit ColorPickerModel(QObject* parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    // Its opacity is dropped: the forms keep their own.
    void setColor(const QColor& color);
    // From 0 to 1 each. A grey keeps the hue, and black the saturation, it
    // had last, so that the picker stays where the user left it.
    [[nodiscard]] double hue() const { return m_hue; }
    void setHue(double hue);
    [[nodiscard]] double saturation() const { return m_saturation; }
    void setSaturation(double saturation);
    [[nodiscard]] double brightness() const { return m_brightness; }
    void setBrightness(double brightness);
    // The hue at full saturation and brightness, which the picker's field shades.
    [[nodiscard]] QColor pureHue() const;
    [[nodiscard]] QString hexText() const;
    // The named colours the screens draw in, to pick at once.
    [[nodiscard]] static QVariantList swatches();

    // Takes "#RRGGBB" or "RRGGBB" in either letter case, blanks around it
    // ignored, and answers whether it did; any other text leaves the colour.
    Q_INVOKABLE bool takeHexText(const QString& text);

Q_SIGNALS:
    void colorChanged();

private:
    void setHsv(double hue, double saturation, double brightness);

    QColor m_color{Qt::gray};
    double m_hue = 0;
    double m_saturation = 0;
    double m_brightness = QColor(Qt::gray).valueF();
};

} // namespace qm
