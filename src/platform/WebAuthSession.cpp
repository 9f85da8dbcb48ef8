#include "platform/WebAuthSession.h"

#include "platform/PendingWork.h"
#include "platform/WebAuthSessionError.h"

#include <QCoroSignal>
#include <QDesktopServices>

namespace qm {

WebAuthSession::WebAuthSession(QUrl url, QString callbackScheme, QString state, AuthCallbackRouter& router,
                               BrowserOpener browser, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_callbackScheme(std::move(callbackScheme))
    , m_state(std::move(state))
    , m_router(router)
    , m_browser(std::move(browser))
{
}

WebAuthSession::BrowserOpener WebAuthSession::systemBrowser()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool WebAuthSession::start()
{
    // Registered before the browser opens, so even an instant redirect finds us.
    m_registration = m_router.expect(m_callbackScheme, m_state, [this](const QUrl& url) { finish(url); });
    if (m_browser(m_url))
        return true;
    m_registration.release();
    return false;
}

QCoro::Task<QUrl> WebAuthSession::callback(CancelToken cancelToken)
{
    const auto registration = cancelToken.onCancel([this] { cancel(); });
    const auto ending = PendingWork::token().onCancel([this] { cancel(); });
    if (!m_outcome) {
        const PendingWait pending;
        co_await qCoro(this, &WebAuthSession::finished);
    }
    if (!m_outcome || !*m_outcome)
        throw WebAuthSessionError(WebAuthSessionError::Code::canceledLogin);
    co_return **m_outcome;
}

void WebAuthSession::cancel()
{
    finish(std::nullopt);
}

void WebAuthSession::finish(std::optional<QUrl> url)
{
    if (m_outcome)
        return;
    m_outcome = std::move(url);
    m_registration.release();
    // Resumed from the event loop, never inside the router's or the
    // canceller's call.
    QMetaObject::invokeMethod(this, &WebAuthSession::finished, Qt::QueuedConnection);
}

} // namespace qm
