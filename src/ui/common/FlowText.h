#pragma once

#include <QString>

namespace qm::FlowText {

// `text` for a label that lays it out as one flowing paragraph, a tab as a
// space: Qt's text layout aligns what follows a tab to its tab stops, which
// draws a mail's tab-separated lines as columns running into each other.
[[nodiscard]] QString withoutTabs(QString text);

} // namespace qm::FlowText
