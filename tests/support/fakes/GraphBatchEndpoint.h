#pragma once

#include "FakeHttpServer.h"

#include <functional>

namespace qm::test {

// Microsoft Graph's JSON batch endpoint ("/v1.0/$batch") for a fake server,
// as the real one behaves where the program relies on it: the body is
// {"requests": [{"id", "method", "url", "body"?, "headers"?}]} with at most
// 20 requests and unique ids, each url relative to "/v1.0" and beginning
// with "/". Every request is answered by the server's own routes, carrying
// the outer "Authorization", and the answer is {"responses": [{"id",
// "status", "headers", "body"?}]} with status 200. A malformed batch gets
// Graph's 400 answer.
class GraphBatchEndpoint
{
public:
    static constexpr qsizetype maxRequests = 20;

    using RequestObserver = std::function<void(const RecordedRequest&)>;

    // Answers `outer` through `server`'s routes; `onRequest` hears of every
    // carried request first. Answers come back in reverse order when
    // `reversed`, as Graph is free to send them.
    [[nodiscard]] static FakeResponse answer(const FakeHttpServer& server, const RecordedRequest& outer,
                                             const RequestObserver& onRequest = {}, bool reversed = false);
};

} // namespace qm::test
