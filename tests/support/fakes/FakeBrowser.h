#pragma once

#include "platform/AuthCallbackRouter.h"
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qm::test {

// The desktop around a browser sign-in, for tests. The program side listens
// as the single running instance and feeds what it receives to `router`, as
// the application does. The browser side follows each opened page like a
// user who agrees at once: it GETs the page without following redirects and
// hands the Location of a 3xx answer to the running instance the way the
// scheme handler's second start of the program does. An answer without a
// redirect is a page the user never finishes.
class FakeBrowser
{
public:
    explicit FakeBrowser(AuthCallbackRouter& router);
    ~FakeBrowser();

    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    [[nodiscard]] WebAuthSession::BrowserOpener opener();

    // false: the browser cannot be started at all.
    void setOpens(bool opens) { m_opens = opens; }
    // Rewrites each redirect before it is handed over (a forged or damaged callback).
    void setRedirectFilter(std::function<QUrl(const QUrl&)> filter);

    [[nodiscard]] QList<QUrl> openedUrls() const { return m_opened; }
    // The redirects handed over so far, after the filter.
    [[nodiscard]] QList<QUrl> deliveredUrls() const { return m_delivered; }
    // Processes events until every page opened so far has been followed.
    bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void follow(const QUrl& url);
    void handOver(QUrl redirect);

    QTemporaryDir m_folder;
    SingleInstance m_instance;
    QNetworkAccessManager m_network;
    bool m_opens = true;
    QList<QUrl> m_opened;
    std::function<QUrl(const QUrl&)> m_filter;
    QList<QUrl> m_delivered;
    std::atomic_int m_pending{0};
    std::vector<std::thread> m_threads;
};

} // namespace qm::test
