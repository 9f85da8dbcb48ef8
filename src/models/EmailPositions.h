#pragma once

#include "models/AccountKeyCounts.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"

#include <QHash>

namespace qm {

// Where each message stands in one list, by (message id, account): the one
// index every look-up of a loaded message goes through, so that no view
// needs a copy of the mail to find a message. Of a key listed twice the
// first position is kept, as a search from the top would find it. Built in
// one pass (on any thread) and kept in step with single insertions and
// removals, which cost one pass over the positions rather than over the
// messages.
class EmailPositions
{
public:
    EmailPositions() = default;
    explicit EmailPositions(const EmailList& emails);

    // The position of the message, or -1.
    [[nodiscard]] qsizetype indexOf(const EmailKey& key) const { return m_positions.value(key, -1); }
    [[nodiscard]] bool isEmpty() const { return m_positions.isEmpty(); }
    // Every account with a message listed: the messages of one id are its
    // keys under these accounts.
    [[nodiscard]] const QList<QUuid>& accounts() const { return m_accounts.accounts(); }

    // `emails` has just received a message at `at`.
    void inserted(const EmailList& emails, qsizetype at);
    // `emails` has just lost the message `key` that stood at `at`.
    void removed(const EmailList& emails, qsizetype at, const EmailKey& key);
    // Whether some key is listed more than once.
    [[nodiscard]] bool hasRepeats() const { return m_repeats > 0; }
    // The list, without repeats, has just lost the messages `keys` that
    // stood at `at` (ascending): one pass over the positions, none over the
    // messages.
    void removedAll(const QList<qsizetype>& at, const QList<EmailKey>& keys);

private:
    // Every position from `from` on moves by `by`.
    void shift(qsizetype from, qsizetype by);

    QHash<EmailKey, qsizetype> m_positions;
    AccountKeyCounts m_accounts;
    // How many listed messages repeat a key listed before them.
    qsizetype m_repeats = 0;
};

} // namespace qm
