#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The marks that begin lines of the program's own texts ("✅ 2 categories
// imported", "⚠️ 1 unknown label found"), told apart so that a screen draws
// them in the colour emoji font. Qt 6.4 takes a mark's glyph from the
// desktop font wherever that font has one: some marks (⚠) come out plain
// beside others (✅) that only the emoji font draws, in colour.
class TextMarks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // A line of a text: its mark (empty for none) and what follows the mark
    // and its space.
    struct Line
    {
        QString mark;
        QString text;
    };

    explicit TextMarks(QObject* parent = nullptr);

    // The lines of `text`, in order, empty ones included. A line begins with
    // a mark when its first character is an emoji followed by a space; the
    // lines between two marked ones, without a mark, are one text.
    [[nodiscard]] static QList<Line> split(const QString& text);
    // The same for QML: each {mark, text}.
    Q_INVOKABLE static QVariantList lines(const QString& text);
};

} // namespace qm
