#include "models/SecondaryLabel.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

QString icon(SecondaryLabel label)
{
    return enumIcon(label);
}

NamedColor color(SecondaryLabel label)
{
    return enumColor(label);
}

QString quotedList(const QList<SecondaryLabel>& labels)
{
    QStringList names;
    for (const SecondaryLabel label : labels)
        names.append(u"\""_s + enumToString(label) + u"\""_s);
    return u"["_s + names.join(u", "_s) + u"]"_s;
}

} // namespace qm
