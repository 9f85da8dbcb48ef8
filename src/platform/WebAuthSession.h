#pragma once

#include "platform/AuthCallbackRouter.h"
#include "platform/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace qm {

// One browser sign-in: opens the provider's authorisation page in the
// user's browser and waits until the provider's redirect to our callback
// scheme comes back to the program (the scheme handler starts a second
// `quillmarsh`, which hands the URL to this one; see SingleInstance). The
// system browser gives no word when the user closes it, so a sign-in ends
// only with its callback or when it is cancelled.
class WebAuthSession : public QObject
{
    Q_OBJECT

public:
    // Opens a URL in a browser; false when that is impossible.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    // `state` is the value the callback must carry in its "state" query item.
    WebAuthSession(QUrl url, QString callbackScheme, QString state, AuthCallbackRouter& router, BrowserOpener browser,
                   QObject* parent = nullptr);

    // The user's default browser.
    [[nodiscard]] static BrowserOpener systemBrowser();

    // Starts waiting for the callback, then opens the browser. False when
    // the browser could not be opened; nothing waits then.
    [[nodiscard]] bool start();

    // Completes with the callback URL. Throws WebAuthSessionError
    // `canceledLogin` when `cancel()` is called or `cancelToken` is
    // cancelled first.
    [[nodiscard]] QCoro::Task<QUrl> callback(CancelToken cancelToken = {});

    void cancel();

Q_SIGNALS:
    void finished();

private:
    void finish(std::optional<QUrl> url);

    QUrl m_url;
    QString m_callbackScheme;
    QString m_state;
    AuthCallbackRouter& m_router;
    BrowserOpener m_browser;
    AuthCallbackRouter::Registration m_registration;
    // Set once: the callback URL, or none when cancelled.
    std::optional<std::optional<QUrl>> m_outcome;
};

} // namespace qm
