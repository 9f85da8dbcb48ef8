/*
 * Stateless lookups that give a backup type its colour and its label.
 */
#include "ui/common/BackupTypeStyle.h"

#include "core/CapitalisedFirst.h"
#include "ui/common/Theme.h"

namespace qm {

QColor BackupTypeStyle::color(BackupType type)
{
    switch (type) {
    case BackupType::daily:
        return Theme::green();
    case BackupType::weekly:
        return Theme::blue();
    case BackupType::monthly:
        return Theme::orange();
    case BackupType::manual:
        return {0xaf, 0x52, 0xde};
    case BackupType::emergency:
        return Theme::red();
    }
    // Reached only by a value outside the cases above. With no default label, compilers can still
    // warn about an unhandled enumerator.
    return Theme::gray();
}

QString BackupTypeStyle::label(BackupType type)
{
    return capitalisedFirst(enumToString(type));
}

} // namespace qm
