#pragma once

#include "FakeHttpServer.h"

#include <QRegularExpression>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::test {

// The scripted behaviour the fake provider servers share, checked before a
// request reaches its route: a bearer token the server insists on, and
// one-time answers for the n-th matching request ("page 3 fails with 500").
// Thread-safe: the servers answer from their own threads.
class ProviderScript
{
public:
    // Every request whose "Authorization" is not "Bearer <token>" is answered
    // with `rejection`. None: every token is accepted (the default).
    void setAcceptedToken(const std::optional<QString>& token, FakeResponse rejection);

    // The `occurrence`-th request (1 = the next one) from now whose method is
    // `method` and whose decoded path matches `pathPattern` (anchored) gets
    // `response` instead of its route's answer. Requests answered by another
    // script line still count.
    void failRequest(const QByteArray& method, const QString& pathPattern, int occurrence, FakeResponse response);

    // `action` runs once, on the server's thread, when the next request
    // whose method is `method` and whose decoded path matches `pathPattern`
    // (anchored) arrives, before that request is answered: the mailbox can
    // change, or the clock move, while the client waits for the answer.
    void whenRequested(const QByteArray& method, const QString& pathPattern, std::function<void()> action);

    // The scripted answer for `request`, if any; counts it against every
    // pending script line. Runs the actions due first.
    [[nodiscard]] std::optional<FakeResponse> intercept(const RecordedRequest& request);

private:
    struct Line
    {
        QByteArray method;
        QRegularExpression pattern;
        int remaining = 0;
        FakeResponse response;
    };

    struct Hook
    {
        QByteArray method;
        QRegularExpression pattern;
        std::function<void()> action;
    };

    // The actions due for `request`, taken off the list.
    [[nodiscard]] std::vector<std::function<void()>> dueActions(const RecordedRequest& request);

    std::mutex m_mutex;
    std::optional<QString> m_token;
    FakeResponse m_rejection;
    std::vector<Line> m_lines;
    std::vector<Hook> m_hooks;
};

} // namespace qm::test
