#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace qm {

class HttpClient;

// An HTTP answer read line by line while it arrives, for endpoints that
// stream progress as JSON lines. Sent like HttpClient::send, through
// `client` on its thread; the same failures apply (NetworkError when no answer arrives or the
// transfer breaks off, `timedOut` when nothing arrives for `request.timeout`,
// `cancelled` when the token is cancelled). Destroying the stream aborts an
// unfinished transfer.
class HttpLineStream
{
public:
    ~HttpLineStream();
    HttpLineStream(const HttpLineStream&) = delete;
    HttpLineStream& operator=(const HttpLineStream&) = delete;

    // Sends `request` and completes once the status and headers have arrived,
    // whatever the status.
    [[nodiscard]] static QCoro::Task<std::unique_ptr<HttpLineStream>> open(HttpClient& client, HttpRequest request,
                                                                           CancelToken cancel = {});

    [[nodiscard]] int status() const;
    [[nodiscard]] const QList<HttpResponse::Header>& headers() const;

    // The next line of the body without its line break ("\n", or "\r\n"), as
    // soon as it is complete; the last line need not end in a break. None once
    // the body has ended. A transfer that breaks off throws after the lines
    // completed before it.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> nextLine();

private:
    struct State;
    explicit HttpLineStream(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace qm
