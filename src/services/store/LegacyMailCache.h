#pragma once

#include "models/Email.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

namespace qm {

// The categorised-mail cache the application state keeps in the settings
// store: one JSON object whose members map message ids to messages in their
// JSON form, dates as seconds since 2001.
namespace LegacyMailCache {

inline constexpr QStringView settingsKey = u"categorizedEmails";

struct Contents
{
    // The entries that decode, in the order the object yields them.
    QList<Email> emails;
    // Entries that are not a readable message.
    qsizetype skipped = 0;
};

// Decodes entry by entry, so that one damaged entry costs only itself.
// Throws JsonDecodeError when the data is not a JSON object at all.
[[nodiscard]] Contents decode(const QByteArray& data);

} // namespace LegacyMailCache

} // namespace qm
