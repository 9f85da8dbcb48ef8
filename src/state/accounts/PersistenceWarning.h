#pragma once

#include "models/EmailAccount.h"

#include <exception>

namespace qm {

// A refresh token that could not be kept in the keychain: the account, whose
// new token now lives only in memory, and why the last attempt failed.
struct PersistenceWarning
{
    EmailAccount account;
    // Null when the failure carried no error.
    std::exception_ptr error;

    friend bool operator==(const PersistenceWarning&, const PersistenceWarning&) = default;
};

} // namespace qm
