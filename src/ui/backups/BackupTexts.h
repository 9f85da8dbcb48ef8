#pragma once

#include "models/BackupMetadata.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace qm {

// The texts of the backups tab, built from plain values.
namespace BackupTexts {

// "Mar 10, 2025 2:07 PM": the date and time on the clock of `zone`.
[[nodiscard]] QString dateTime(const QDateTime& at, const QTimeZone& zone, const QLocale& locale = QLocale());
// "1.2 MB", in decimal units.
[[nodiscard]] QString size(qint64 bytes);

// The restore confirmation's message for `backup`. `signIns` names the
// backup's accounts that have no sign-in kept to go on with; none when that
// is not known, and then every account may have to sign in again.
[[nodiscard]] QString restoreMessage(const BackupMetadata& backup, const std::optional<QStringList>& signIns,
                                     const QTimeZone& zone, const QLocale& locale = QLocale());
// The delete confirmation's message for `backup`.
[[nodiscard]] QString deleteMessage(const BackupMetadata& backup, const QTimeZone& zone,
                                    const QLocale& locale = QLocale());

} // namespace BackupTexts

} // namespace qm
