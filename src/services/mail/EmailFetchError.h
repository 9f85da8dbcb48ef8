#pragma once

#include "core/Error.h"

namespace qm {

// A provider request that failed with an answer, or could not be formed.
// The code is the HTTP status of the answer, or -1 when there is none, so
// callers tell 401 and 403 (sign in again) and 404 (gone) apart by it.
class EmailFetchError : public Error
{
public:
    static constexpr auto errorDomain = u"EmailFetchError";
    static constexpr int noStatus = -1;

    EmailFetchError(int code, const QString& description);
    // `underlying` is the failure this one reports, kept for classifiers.
    EmailFetchError(int code, const QString& description, std::exception_ptr underlying);

    // -1 "Invalid URL".
    [[nodiscard]] static EmailFetchError invalidUrl();
    // -1: `service` ("Gmail", "Office 365") refused a change of one message
    // with 403 even after a renewal, while it accepts the account's other
    // requests: the message's own failure, which no classifier takes for a
    // lost sign-in.
    [[nodiscard]] static EmailFetchError refusedForMessage(QStringView service);

    // True when `error` is an EmailFetchError with that code.
    [[nodiscard]] static bool hasCode(const std::exception& error, int code);
};

} // namespace qm
