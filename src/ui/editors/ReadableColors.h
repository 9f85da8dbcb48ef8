#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

// Text colours that stay readable on the tinted backgrounds of the label
// chips: a label's own colour is often too light on a tint of itself, and
// white too faint on a light label colour.
class ReadableColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The contrast that body-sized text needs.
    static constexpr double minimumContrast = 4.5;

    explicit ReadableColors(QObject* parent = nullptr);

    // `text` when it reaches the minimum contrast on `background` (taken as
    // opaque); otherwise `text` mixed toward black (on a light background)
    // or white (on a dark one), just far enough to reach it.
    Q_INVOKABLE static QColor textOn(const QColor& text, const QColor& background);
    // The contrast ratio of two opaque colours, 1 to 21.
    [[nodiscard]] static double contrast(const QColor& a, const QColor& b);
};

} // namespace qm
