#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

#include <QCoroTask>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

namespace qm {

// The one way the program sends HTTP requests. Runs on the thread that owns
// it (the main thread for the application's client).
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends `request` and completes with the answer, whatever its status
    // (redirects are followed). The body comes unpacked (gzip or deflate, as
    // asked for). Throws NetworkError when no whole answer arrives:
    // `timedOut` when the transfer makes no progress for `request.timeout`,
    // `cancelled` when `cancel` is cancelled first, the matching code for
    // connection failures (`networkConnectionLost` also for a body cut short:
    // one that stops before the length it announced, before its last chunk,
    // or, packed, before the end of its packed stream),
    // `cannotDecodeContentData` for a body that cannot be unpacked (damaged,
    // or in a coding not asked for), `dataLengthExceedsMaximum` for a body
    // larger than `HttpRequest::maxBodySize`, unpacked or announced, and
    // `badServerResponse` for a reply it could not read, whatever their
    // status (a request whose body is not required completes with the status
    // that came, and no body), `badURL` / `unsupportedURL` for an address
    // that is not absolute http(s).
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel = {});

    // For transfers that read the answer as it arrives (HttpLineStream).
    [[nodiscard]] QNetworkAccessManager& networkAccessManager() const;

private:
    QNetworkAccessManager* m_manager;
};

} // namespace qm
