#pragma once

#include "models/EmailKey.h"
#include "models/EmailList.h"

#include <QList>

#include <optional>

namespace qm {

// The messages, in order, that a message window's Previous and Next walk:
// keys, or a shared list of messages kept as it is handed in, never copied.
class EmailNavigationList
{
public:
    // Each replaces the list whole; false when it held the same messages.
    bool replace(const QList<EmailKey>& keys);
    bool replace(const EmailList& emails);

    [[nodiscard]] QList<EmailKey> keys() const;
    [[nodiscard]] bool contains(const EmailKey& key) const { return indexOf(key) >= 0; }
    // The message after, or before, the first place of `key`; none at
    // either end and for a message the list lacks.
    [[nodiscard]] std::optional<EmailKey> next(const EmailKey& key) const;
    [[nodiscard]] std::optional<EmailKey> previous(const EmailKey& key) const;

private:
    [[nodiscard]] qsizetype indexOf(const EmailKey& key) const;
    [[nodiscard]] qsizetype count() const;
    [[nodiscard]] EmailKey keyAt(qsizetype at) const;

    QList<EmailKey> m_keys;
    std::optional<EmailList> m_emails;
};

} // namespace qm
