#include "models/SecondaryLabel.h"

namespace qm {

QString icon(SecondaryLabel label)
{
    return enumIcon(label);
}

NamedColor color(SecondaryLabel label)
{
    return enumColor(label);
}

} // namespace qm
