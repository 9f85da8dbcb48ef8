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

    // Appends `other`'s lists after this one's; a flag once raised stays raised.
    void merge(const BatchActionOutcome& other);
    // When `cancel` is cancelled: appends `remaining` (the ids not done) to
    // `failed` and says so, for the caller to stop sending.
    [[nodiscard]] bool failIfCancelled(const CancelToken& cancel, const QStringList& remaining);

    friend bool operator==(const BatchActionOutcome&, const BatchActionOutcome&) = default;
};

} // namespace qm
