/*
 * Replaces each tab with one space, leaving the length unchanged.
 */
#include "ui/common/FlowText.h"

namespace qm::FlowText {

QString withoutTabs(QString text)
{
    return text.replace(u'\t', u' ');
}

} // namespace qm::FlowText
