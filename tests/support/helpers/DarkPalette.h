#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QQmlProperty>
#include <QWindow>

namespace qm::test {

// A desktop's dark colour scheme, as a dark system theme hands it to the
// program: light text on dark windows and fields.
inline QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor base(0x1b, 0x1e, 0x20);
    const QColor text(0xfc, 0xfc, 0xfc);
    const QColor disabled(0x7f, 0x82, 0x85);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x40, 0x45, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x36, 0x3b, 0x40));
    palette.setColor(QPalette::Mid, QColor(0x4d, 0x52, 0x57));
    palette.setColor(QPalette::Dark, QColor(0x14, 0x16, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

// `palette` as a desktop's colour scheme reaches the program: the
// application's palette, which the theme's colours follow, and that of the
// window, whose controls take theirs from the style's and not from the
// application's once the style is loaded.
inline void usePalette(QWindow& window, const QPalette& palette)
{
    QGuiApplication::setPalette(palette);
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = QPalette::ColorRole(roles.value(i));
        if (role >= QPalette::NColorRoles || role == QPalette::NoRole)
            continue;
        QString name = QString::fromLatin1(roles.key(i));
        name[0] = name[0].toLower();
        for (const auto& [group, prefix] :
             {std::pair{QPalette::Active, "palette.active."}, std::pair{QPalette::Inactive, "palette.inactive."},
              std::pair{QPalette::Disabled, "palette.disabled."}})
            QQmlProperty::write(&window, QLatin1String(prefix) + name, palette.color(group, role));
    }
}

} // namespace qm::test
