#pragma once

#include <QString>
#include <QUuid>

namespace qm {

// The identity of a stored message: the provider's message id is unique only
// within its account, so the store, the caches, tasks and provider calls match
// messages by the pair. (Lists shown to the user use the id alone.)
struct EmailKey
{
    QString id;
    QUuid providerAccountId;

    friend bool operator==(const EmailKey&, const EmailKey&) = default;
    // For ordered containers: by id, then account.
    friend bool operator<(const EmailKey& a, const EmailKey& b)
    {
        if (a.id != b.id)
            return a.id < b.id;
        return a.providerAccountId < b.providerAccountId;
    }
};

[[nodiscard]] size_t qHash(const EmailKey& key, size_t seed = 0);

} // namespace qm
