#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpRequest.h"

#include <QByteArray>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace qm {

// One request in flight: the reply, a watchdog that aborts it after
// `request.timeout` without progress (our own timer rather than the reply's
// transfer time-out, which some Qt versions report as a plain cancellation),
// and the hook that aborts it when `cancel` is cancelled or the program ends
// (PendingWork). Destroying the transfer aborts an unfinished reply and
// releases it.
class NetworkTransfer
{
public:
    // Throws NetworkError `cancelled` for a cancelled token and `badURL` /
    // `unsupportedURL` for an address that is not absolute http(s).
    NetworkTransfer(QNetworkAccessManager& manager, const HttpRequest& request, const CancelToken& cancel);
    ~NetworkTransfer();

    NetworkTransfer(const NetworkTransfer&) = delete;
    NetworkTransfer& operator=(const NetworkTransfer&) = delete;

    [[nodiscard]] QNetworkReply* reply() const { return m_reply; }

    // Throws what ended the transfer when it did not end with a whole answer:
    // `timedOut`, `cancelled`, the code of the connection failure
    // (`networkConnectionLost` also for a packed body whose stream stopped
    // short), or the code of a body that could not be taken whole
    // (`cannotDecodeContentData` for one that could not be unpacked,
    // `dataLengthExceedsMaximum` for one larger than
    // `HttpRequest::maxBodySize` unpacked or announced so,
    // `badServerResponse` for a broken one), whatever its status. An answer
    // whose only fault is its 4xx or 5xx status passes, and so does one
    // whose status came and whose body is not `bodyRequired`, unless it was
    // timed out or cancelled.
    void throwIfFailed(bool bodyRequired = true) const;
    // The reply came with no error but that of its own 4xx or 5xx status:
    // its body is whole.
    [[nodiscard]] bool cameWhole() const;
    // The body read since it was last taken, unpacked: whole, once the reply
    // came whole, when it was never taken before. The transfer asks for a
    // body packed in gzip or deflate, and reads and unpacks the reply as it
    // arrives, holding at most `HttpRequest::maxBodySize` not taken; read
    // the body here, never from the reply.
    [[nodiscard]] QByteArray takeBody();

private:
    struct Outcome;

    QNetworkReply* m_reply;
    std::shared_ptr<Outcome> m_outcome;
    CancelToken::Registration m_registration;
    CancelToken::Registration m_programEnd;
};

} // namespace qm
