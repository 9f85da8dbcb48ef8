/*
 * Gives QML the looks and menus of tasks through static functions without state. Each one converts
 * plain arguments into the C++ types, asks the shared tables or TaskCardContent, and packs the
 * answer into a colour, map or list.
 */
#include "ui/tasks/TaskStyle.h"

#include "models/NamedColor.h"
#include "models/TaskStage.h"
#include "ui/editors/ColorConversion.h"
#include "ui/tasks/TaskCardContent.h"
#include "ui/tasks/TaskMenuEntries.h"

using namespace Qt::StringLiterals;

namespace qm {

TaskStyle::TaskStyle(QObject* parent)
    : QObject(parent)
{
}

QColor TaskStyle::namedColor(const QString& name)
{
    const std::optional<NamedColor> named = enumFromString<NamedColor>(name);
    return ColorConversion::toQColor(colorValue(named.value_or(NamedColor::gray)));
}

QVariantMap TaskStyle::stageLook(int stage)
{
    const std::optional<TaskStage> value = taskStageFromIntValue(stage);
    // QML can pass any number, and an empty map leaves title, symbol and color undefined there.
    if (!value)
        return {};
    return {{u"title"_s, displayName(*value)},
            {u"symbol"_s, icon(*value)},
            {u"color"_s, ColorConversion::toQColor(colorValue(color(*value)))}};
}

QVariantMap TaskStyle::stroke(bool isOverdue, bool isSelected, bool isFocused)
{
    const TaskCardStroke stroke = TaskCardContent::stroke(isOverdue, isSelected, isFocused);
    return {{u"color"_s, stroke.color},
            {u"opacity"_s, stroke.opacity},
            {u"width"_s, stroke.width},
            {u"dashed"_s, stroke.dashed}};
}

QVariantList TaskStyle::menuEntries(int stage, bool isAIDetected)
{
    // The number is checked before a menu is built, so an unknown stage gives an empty list rather
    // than a menu that offers moves to all five stages.
    const std::optional<TaskStage> value = taskStageFromIntValue(stage);
    return value ? menuEntriesToVariant(boardMenuEntries(*value, isAIDetected)) : QVariantList();
}

} // namespace qm
