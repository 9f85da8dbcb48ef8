#include "fakes/FakeBrowser.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QObject>

namespace qm::test {

FakeBrowser::FakeBrowser(AuthCallbackRouter& router)
    : m_instance(m_folder.path() + QStringLiteral("/instance.socket"))
{
    QObject::connect(&m_instance, &SingleInstance::argumentsReceived, &m_instance,
                     [&router](const QStringList& arguments) { router.deliverArguments(arguments); });
    if (!m_instance.listen())
        qFatal("The fake browser's program side could not listen");
}

FakeBrowser::~FakeBrowser()
{
    for (std::thread& thread : m_threads)
        thread.join();
}

WebAuthSession::BrowserOpener FakeBrowser::opener()
{
    return [this](const QUrl& url) {
        if (!m_opens)
            return false;
        m_opened.append(url);
        follow(url);
        return true;
    };
}

void FakeBrowser::setRedirectFilter(std::function<QUrl(const QUrl&)> filter)
{
    m_filter = std::move(filter);
}

bool FakeBrowser::waitUntilIdle(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (m_pending.load() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the program side read what was handed over.
    QCoreApplication::processEvents();
    return m_pending.load() == 0;
}

void FakeBrowser::follow(const QUrl& url)
{
    ++m_pending;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (status < 300 || status >= 400 || location.isEmpty()) {
            --m_pending;
            return;
        }
        QUrl redirect = QUrl::fromEncoded(location);
        if (m_filter)
            redirect = m_filter(redirect);
        handOver(redirect);
    });
}

void FakeBrowser::handOver(QUrl redirect)
{
    m_delivered.append(redirect);
    const QString serverName = m_folder.path() + QStringLiteral("/instance.socket");
    // What `quillmarsh <URL>` started by the scheme handler does; blocking,
    // so off the thread whose event loop the program side needs.
    m_threads.emplace_back([this, redirect, serverName] {
        (void)SingleInstance(serverName).handOff({redirect.toString(QUrl::FullyEncoded)});
        --m_pending;
    });
}

} // namespace qm::test
