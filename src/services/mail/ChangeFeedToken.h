#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "services/mail/AccountCallbacks.h"

#include <QCoroTask>

namespace qm {

// The token step every change-feed operation takes before its first request.
namespace ChangeFeedToken {

// The account with a usable access token: a missing, expiry-less or expired
// token is renewed first and the renewed account handed to `onAccountUpdate`
// (when set) before anything else. Throws the renewal's error unchanged
// (nothing handed over), or AuthenticationError `noAccessToken` when the
// account still has no access token.
[[nodiscard]] QCoro::Task<EmailAccount> ready(EmailAccount account, Clock clock, TokenRefresher refresh,
                                              AccountUpdate onAccountUpdate);

} // namespace ChangeFeedToken

} // namespace qm
