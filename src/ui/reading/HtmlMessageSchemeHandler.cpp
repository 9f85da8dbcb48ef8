#include "ui/reading/HtmlMessageSchemeHandler.h"

#include "ui/reading/MessagePages.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace qm {

HtmlMessageSchemeHandler::HtmlMessageSchemeHandler(MessagePages& pages, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_pages(pages)
{
}

void HtmlMessageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    // A page is opened by its view, never by another page.
    const std::optional<QByteArray> page = job->initiator().isEmpty() ? m_pages.take(job->requestUrl())
                                                                      : std::optional<QByteArray>();
    if (!page) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(*page);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), buffer);
}

} // namespace qm
