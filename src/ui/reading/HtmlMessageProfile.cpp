#include "ui/reading/HtmlMessageProfile.h"

#include "ui/reading/HtmlMessageRequestInterceptor.h"
#include "ui/reading/HtmlMessageSchemeHandler.h"
#include "ui/reading/MessagePages.h"

#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace qm {

HtmlMessageProfile::HtmlMessageProfile(QObject* parent)
    : QObject(parent)
    , m_pages(new MessagePages(this))
    , m_handler(new HtmlMessageSchemeHandler(*m_pages, this))
    , m_interceptor(new HtmlMessageRequestInterceptor(*m_pages, this))
    , m_profile(new QQuickWebEngineProfile(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->installUrlSchemeHandler(MessagePages::scheme.toLatin1(), m_handler);
    m_profile->setUrlRequestInterceptor(m_interceptor);
}

HtmlMessageProfile::~HtmlMessageProfile()
{
    // Before the handler and the filter it calls.
    delete m_profile;
}

QObject* HtmlMessageProfile::profile() const
{
    return m_profile;
}

} // namespace qm
