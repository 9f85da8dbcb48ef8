#pragma once

#include "core/Clock.h"
#include "services/mail/AccountSession.h"
#include "services/mail/DeltaSyncResult.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/Office365DeltaPage.h"

#include <QSet>

namespace qm {

// Follows the Microsoft Graph delta feed of an Office 365 inbox or sent-items
// folder. One call is one pass: from the stored link (or the start of the
// folder) page by page through "@odata.nextLink" to the "@odata.deltaLink"
// that the next pass starts from. Pages are requested one at a time, each
// decoded off the main thread before the next is asked for.
class Office365DeltaSync
{
public:
    // A pass reads at most this many pages; a longer feed resumes in the
    // next pass where this one stopped.
    static constexpr int pageLimit = 100;
    // Graph sends 10 messages a page unless asked for more; without larger
    // pages a big folder could never reach its delta link within the limit.
    static constexpr int preferredPageSize = 200;

    Office365DeltaSync(const ProviderHttp& http, Clock clock);

    // Renews a lapsed token first through the session (which hands the
    // renewed account on, at most once, before any page), and a token the
    // provider refuses once before asking for the page again. Messages are
    // sorted
    // into new and updated by `existingEmailIds`; removed items give deleted
    // ids. `newDeltaLink` is the delta link at the end of the feed or, when
    // the page limit cut the pass short, the next page to resume from; none
    // when the pass ended early otherwise (a link that is not a URL on the
    // Graph service, a page that is not a feed page), so the caller's link
    // stands.
    // Throws a renewal's error unchanged;
    // AuthenticationError `noAccessToken`; DeltaSyncError `tokenExpired()` on HTTP 410 (the
    // position is lost), otherwise with the status as code and "Delta sync
    // failed: HTTP <status>" (inbox) or "Sent items delta sync failed: HTTP
    // <status>"; JsonDecodeError for a page that is not JSON; NetworkError.
    // Nothing of a failed pass is returned.
    [[nodiscard]] QCoro::Task<DeltaSyncResult> fetch(Office365DeltaFeed feed, AccountSession session,
                                                     std::optional<QString> deltaLink,
                                                     QSet<QString> existingEmailIds) const;

    // The first page of a pass that has no stored link.
    [[nodiscard]] QUrl firstPageUrl(Office365DeltaFeed feed, const EmailAccount& account) const;

private:
    // None when `link` is not an absolute URL on the Graph service: a link
    // from anywhere else must never receive the account's token.
    [[nodiscard]] std::optional<QUrl> feedUrl(const QString& link) const;

    const ProviderHttp& m_http;
    Clock m_clock;
};

} // namespace qm
