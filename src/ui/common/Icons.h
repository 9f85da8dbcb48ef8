#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

// The screens name their symbols as the texts do ("envelope",
// "checkmark.circle.fill"); this table gives the icon of the "breeze" theme
// drawn for each. A symbol without an entry gets the fallback icon, so that a
// missing entry shows as a visible question mark rather than as nothing.
//
// The theme draws one name differently at different sizes and in different
// folders (a line drawing at 16 pixels, a coloured picture at 32), so a
// symbol is drawn from one file of the theme at every size: the same picture,
// larger with the text. Symbols on a filled circle ("xmark.circle.fill") are
// drawn as their glyph on a disc of the tint, and "circle" as a ring, since
// the theme has no such pictures. Under a dark palette the files come from
// the theme's dark variant, whose line drawings are light.
class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr QStringView fallback = u"question";

    explicit Icons(QObject* parent);
    // The singleton of `engine`, which also gets the drawings of symbols.
    static Icons* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // How a symbol is drawn around its icon.
    enum class Shape { Plain, Disc, Ring };
    Q_ENUM(Shape)

    // The icon name of `symbol` (the glyph of a disc), or the fallback.
    Q_INVOKABLE static QString name(const QString& symbol);
    // The one file of the theme that draws the symbol's icon at every size;
    // empty for no symbol (""), a ring, or when the theme is not installed.
    Q_INVOKABLE static QUrl source(const QString& symbol);
    // That file drawn at an image's size and filled with `tint` wherever it
    // draws; not filled for a fully transparent tint.
    Q_INVOKABLE static QUrl drawing(const QString& symbol, const QColor& tint);
    Q_INVOKABLE static qm::Icons::Shape shape(const QString& symbol);
    // Whether the symbol's icon carries colours of its own and must not be
    // tinted: its file draws in colours other than the theme's text colour.
    Q_INVOKABLE static bool isColoured(const QString& symbol);
    // Every symbol the table knows.
    [[nodiscard]] static QStringList symbols();
};

} // namespace qm
