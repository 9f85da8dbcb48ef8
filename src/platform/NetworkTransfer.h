#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpRequest.h"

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

    // Throws what ended the transfer when it did not end with an answer:
    // `timedOut`, `cancelled`, or the code of the connection failure.
    void throwIfFailed() const;

private:
    struct Outcome;

    QNetworkReply* m_reply;
    std::shared_ptr<Outcome> m_outcome;
    CancelToken::Registration m_registration;
    CancelToken::Registration m_programEnd;
};

} // namespace qm
