#include "ui/reading/HtmlMessageRequestInterceptor.h"

#include "core/AppLogger.h"
#include "ui/reading/MessagePages.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isRemoteContentType(QWebEngineUrlRequestInfo::ResourceType type)
{
    using Info = QWebEngineUrlRequestInfo;
    return type == Info::ResourceTypeImage || type == Info::ResourceTypeStylesheet
           || type == Info::ResourceTypeFontResource || type == Info::ResourceTypeMedia;
}

bool isFrame(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
           || type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
}

} // namespace

HtmlMessageRequestInterceptor::HtmlMessageRequestInterceptor(const MessagePages& pages, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_pages(pages)
{
}

void HtmlMessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (allows(info.requestUrl(), info.resourceType(), info.firstPartyUrl(), m_pages))
        return;
    AppLogger::email().debug(u"Blocked a request of a message page: %1"_s, info.requestUrl().toDisplayString());
    info.block(true);
}

bool HtmlMessageRequestInterceptor::allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type,
                                           const QUrl& page, const MessagePages& pages)
{
    const QString scheme = url.scheme();
    if (MessagePages::isMessageUrl(url))
        return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && pages.contains(url);
    if (scheme == u"data"_s)
        return !isFrame(type);
    if (scheme == u"http"_s || scheme == u"https"_s)
        return isRemoteContentType(type) && pages.remoteContentAllowed(page);
    return false;
}

} // namespace qm
