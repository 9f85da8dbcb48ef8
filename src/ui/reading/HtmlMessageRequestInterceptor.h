#pragma once

#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace qm {

class MessagePages;

// Every request of the message views passes here. A message page loads
// itself and inline data; remote (http and https) content only while its own
// page allows it, and then only images, style sheets, fonts and media, never
// a frame, a script, a ping or a navigation. Anything of another scheme is
// refused. So nothing in a message can reach its sender unless the user
// allowed its images.
class HtmlMessageRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    // `pages` must outlive the interceptor.
    explicit HtmlMessageRequestInterceptor(const MessagePages& pages, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Whether a page may request `url` as a resource of `type`; `page` is the
    // URL of the page the request comes from.
    [[nodiscard]] static bool allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type, const QUrl& page,
                                     const MessagePages& pages);

private:
    const MessagePages& m_pages;
};

} // namespace qm
