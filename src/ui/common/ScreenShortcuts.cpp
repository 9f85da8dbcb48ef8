#include "ui/common/ScreenShortcuts.h"

using namespace Qt::StringLiterals;

namespace qm {

ScreenShortcuts::ScreenShortcuts(QObject* parent)
    : QObject(parent)
{
}

QStringList ScreenShortcuts::emailList()
{
    return {u"Up"_s,   u"Down"_s,    u"Shift+Up"_s, u"Shift+Down"_s, u"Space"_s,    u"Return"_s, u"X"_s,
            archive(), editLabels(), toggleRead(),  selectAll(),     deselectAll(), u"Escape"_s};
}

QStringList ScreenShortcuts::taskBoard()
{
    return {u"Up"_s,      u"Down"_s,    u"Shift+Up"_s, u"Shift+Down"_s, u"Space"_s, u"Return"_s,
            editLabels(), toggleRead(), selectAll(),   deselectAll(),   u"Escape"_s};
}

} // namespace qm
