#pragma once

#include "models/FailingCategoryWrite.h"

#include <QList>
#include <QString>

namespace qm {

// What the status bar tells of category writes that keep failing: a line
// short enough for the bar at a large text size, which counts the messages
// and says where, and the whole, which names each account and its messages
// (the first few, then how many more) with what their last try met.
class FailingWritesNotice
{
public:
    // The failing writes of one listed account: one at least.
    struct Account
    {
        QString provider;
        QString address;
        QList<FailingCategoryWrite> writes;
    };

    static constexpr qsizetype namedPerAccount = 3;

    // "The categories of 3 emails could not be written to Gmail; retrying",
    // or "… to 2 accounts; …"; empty for none.
    [[nodiscard]] static QString line(const QList<Account>& accounts);
    // Each account's messages under its address, one a line; empty for none.
    [[nodiscard]] static QString detail(const QList<Account>& accounts);
};

} // namespace qm
