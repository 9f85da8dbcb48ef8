#pragma once

#include "core/Error.h"

namespace qm {

// A change-feed pass that failed. Either the stored feed position is no
// longer accepted (`isTokenExpired()`: the caller drops the position and
// starts the feed again from the beginning), or the provider's answer was
// unusable: domain "DeltaSyncError" with the HTTP status as code, -1 when
// the failure has no status.
class DeltaSyncError : public Error
{
public:
    static constexpr auto errorDomain = u"DeltaSyncError";
    // The lost-position case has a domain of its own, so that no HTTP status
    // can be mistaken for it.
    static constexpr auto tokenExpiredDomain = u"EmailFetchService.DeltaSyncError";
    static constexpr int noStatus = -1;

    DeltaSyncError(int code, const QString& description);

    // Graph answered 410 to a page, or Gmail 404 to a history page.
    [[nodiscard]] static DeltaSyncError tokenExpired();

    [[nodiscard]] bool isTokenExpired() const;

private:
    DeltaSyncError(QString domain, int code, QString description);
};

} // namespace qm
