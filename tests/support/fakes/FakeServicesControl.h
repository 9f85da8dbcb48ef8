#pragma once

#include "FakeHttpServer.h"

#include <QUrl>

namespace qm::test {

class FakeServices;

// A small HTTP endpoint on 127.0.0.1 through which a test script reads and
// changes the fake services while they run. Answers are JSON; a request it
// cannot read gets 400 {"error": text}.
//   GET  /mailbox          both mailboxes and the feed positions
//                          (FakeServices::mailbox)
//   POST /messages?account=office365|gmail&count=N[&folder=inbox|sent]
//                          N new messages arrive now; {"ids": [...]}
//   POST /fail?service=graph|gmail|identity|ollama&status=S&path=P
//        [&method=GET][&times=1][&retryAfter=seconds]
//                          the next requests to P get S (FakeServices::failRequests)
//   POST /expire-tokens    every access token handed out so far is refused
//   GET  /foreign-refresh-tokens
//                          {"office365": n, "gmail": n}: refresh grants refused
//                          because the other identity service handed out the token
//   GET  /remote-content   {"requests": [paths]} asked of the server that
//                          stands for the senders' image servers
//   GET  /unsubscribe-requests
//                          {"requests": [{"method", "target"}]} received by the
//                          server the newsletters' unsubscribe links point at
class FakeServicesControl
{
public:
    // `services` must outlive this object.
    explicit FakeServicesControl(FakeServices& services);

    [[nodiscard]] QUrl baseUrl() const { return m_http.baseUrl(); }

private:
    FakeHttpServer m_http;
};

} // namespace qm::test
