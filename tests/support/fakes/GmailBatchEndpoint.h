#pragma once

#include "FakeHttpServer.h"

#include <QList>

#include <functional>
#include <optional>

namespace qm::test {

// Gmail's multipart batch endpoint ("/batch/gmail/v1") for a fake server, as
// the real one behaves where the program relies on it: the body is
// multipart/mixed with the boundary of its Content-Type, each part
// "Content-Type: application/http" holding one embedded request (request
// line, headers, optional body); at most 100 parts. Every embedded request
// is answered by the server's own routes, carrying the outer
// "Authorization" unless it has its own, and the answer is multipart/mixed
// with a new boundary of the endpoint's own choosing, declared in its
// Content-Type, one part per request in order, each with
// "Content-ID: <response-" + the part's id + ">". A malformed batch gets 400.
class GmailBatchEndpoint
{
public:
    static constexpr qsizetype maxParts = 100;

    using PartObserver = std::function<void(const RecordedRequest&)>;

    // The embedded requests of `outer`; none when the body is no valid batch.
    [[nodiscard]] static std::optional<QList<RecordedRequest>> parts(const RecordedRequest& outer);

    // Answers `outer` through `server`'s routes; `onPart` hears of every
    // embedded request first.
    [[nodiscard]] static FakeResponse answer(const FakeHttpServer& server, const RecordedRequest& outer,
                                             const PartObserver& onPart = {});
};

} // namespace qm::test
