#pragma once

#include <QStringList>

namespace qm {

class CancelToken;

// What one provider batch operation did to one account's messages: every id
// it was given ends in exactly one of the lists (repeats kept), and the flags
// tell whether the provider refused the credentials or the network was lost
// on the way.
struct BatchActionOutcome
{
    QStringList succeeded;
    QStringList failed;
    bool isAuthError = false;
    bool isNetworkError = false;
    // The ids of a request that went out and was cut off before its answer:
    // the provider may have applied it.
    QStringList unanswered;

    // Appends `other`'s lists after this one's; a flag once raised stays raised.
    void merge(const BatchActionOutcome& other);
    // When `cancel` is cancelled: the first `unansweredCount` of `remaining`
    // (the ids not done) were cut off in flight and go to `unanswered`, the
    // rest (never sent) to `failed`; says so, for the caller to stop sending.
    [[nodiscard]] bool failIfCancelled(const CancelToken& cancel, const QStringList& remaining,
                                       qsizetype unansweredCount = 0);

    friend bool operator==(const BatchActionOutcome&, const BatchActionOutcome&) = default;
};

} // namespace qm
