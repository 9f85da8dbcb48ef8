#pragma once

#include "models/BackupMetadata.h"

#include <QColor>
#include <QString>

namespace qm {

// How every screen shows a backup's type: its dot colour (daily green,
// weekly blue, monthly orange, manual purple, emergency red) and its label,
// the raw text with a capital first letter ("Daily"). One table, so that the
// backups tab, its calendar and the recovery screen never disagree.
class BackupTypeStyle
{
public:
    [[nodiscard]] static QColor color(BackupType type);
    [[nodiscard]] static QString label(BackupType type);
};

} // namespace qm
