#pragma once

#include <QObject>

namespace qm {

// Hands the application's palette, which the desktop's colour scheme sets, to
// every Qt Quick window when it is shown and again whenever the desktop
// changes it, open popups included. Without it the style's controls draw in
// the style's own light palette whatever the desktop says, while the theme's
// colours follow the desktop: black titles on dark grounds, light symbols on
// a white toolbar.
class WindowPalettes : public QObject
{
    Q_OBJECT

public:
    // From now on, for the life of the application, which owns it; a second
    // call changes nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowPalettes(QObject* parent);
};

} // namespace qm
