#pragma once

namespace qm {

// Why an account is asked to sign in again, which the prompt says.
enum class ReauthReason {
    // The identity service no longer honours the sign-in: it expired or was
    // withdrawn ("invalid_grant"), or the mailbox refused its token.
    signInEnded,
    // The sign-in works but lacks a permission the program needs.
    missingPermissions,
    // The renewed sign-in could not be kept in the keychain.
    signInNotSaved,
};

} // namespace qm
