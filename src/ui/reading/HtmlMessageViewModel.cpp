#include "ui/reading/HtmlMessageViewModel.h"

#include "core/AppLogger.h"
#include "platform/CancellationError.h"
#include "services/content/HTMLImageDetectionService.h"
#include "ui/reading/MessagePageTemplate.h"
#include "ui/reading/MessagePages.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEngineNavigationRequest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

HtmlMessageViewModel::HtmlMessageViewModel(QObject* parent)
    : HtmlMessageViewModel(Services{[](const QUrl& url) { QDesktopServices::openUrl(url); }, Sleeper()}, parent)
{
}

HtmlMessageViewModel::HtmlMessageViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_heightMarker(u"quillmarsh-height-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

HtmlMessageViewModel::~HtmlMessageViewModel()
{
    m_pendingMeasurement.cancel();
    if (m_pages && !m_pageUrl.isEmpty())
        m_pages->remove(m_pageUrl);
}

void HtmlMessageViewModel::setPages(MessagePages* pages)
{
    if (pages == m_pages)
        return;
    if (m_pages && !m_pageUrl.isEmpty())
        m_pages->remove(m_pageUrl);
    m_pages = pages;
    m_lastLoadedHtml.reset();
    Q_EMIT pagesChanged();
    scheduleUpdate();
}

void HtmlMessageViewModel::setHtmlContent(const QString& html)
{
    if (html == m_htmlContent)
        return;
    m_htmlContent = html;
    Q_EMIT inputsChanged();
    scheduleUpdate();
}

void HtmlMessageViewModel::setTextSize(double size)
{
    if (size == m_textSize)
        return;
    m_textSize = size;
    Q_EMIT inputsChanged();
    scheduleUpdate();
}

void HtmlMessageViewModel::setImagesEnabled(bool enabled)
{
    if (enabled == m_imagesEnabled)
        return;
    m_imagesEnabled = enabled;
    Q_EMIT inputsChanged();
    scheduleUpdate();
}

QString HtmlMessageViewModel::heightScript() const
{
    return u"console.log('%1 ' + (%2))"_s.arg(m_heightMarker, QString::fromUtf16(MessagePageTemplate::heightScript));
}

void HtmlMessageViewModel::scheduleUpdate()
{
    // Inputs set one after the other while a view is built load one page.
    if (std::exchange(m_updatePending, true))
        return;
    QMetaObject::invokeMethod(this, &HtmlMessageViewModel::applyInputs, Qt::QueuedConnection);
}

void HtmlMessageViewModel::applyInputs()
{
    m_updatePending = false;
    update(m_htmlContent, m_textSize, m_imagesEnabled);
}

void HtmlMessageViewModel::update(const QString& html, double textSize, bool imagesEnabled)
{
    if (html != m_htmlContent || textSize != m_textSize || imagesEnabled != m_imagesEnabled) {
        m_htmlContent = html;
        m_textSize = textSize;
        m_imagesEnabled = imagesEnabled;
        Q_EMIT inputsChanged();
    }
    const bool unchanged = m_lastLoadedHtml && *m_lastLoadedHtml == html && m_lastTextSize == textSize
                           && m_lastImagesEnabled == imagesEnabled;
    if (unchanged || !m_pages)
        return;
    m_lastLoadedHtml = html;
    m_lastTextSize = textSize;
    m_lastImagesEnabled = imagesEnabled;
    load();
}

void HtmlMessageViewModel::load()
{
    const QString& html = *m_lastLoadedHtml;
    const bool hasRemoteImages = HTMLImageDetectionService::containsRemoteImages(html);
    if (m_lastDetectedImageState != hasRemoteImages) {
        m_lastDetectedImageState = hasRemoteImages;
        QMetaObject::invokeMethod(
            this, [this, hasRemoteImages] { Q_EMIT imageBlockDetected(hasRemoteImages); }, Qt::QueuedConnection);
    }
    const bool block = hasRemoteImages && !m_lastImagesEnabled;
    const QString body = block ? HTMLImageDetectionService::blockRemoteImages(html) : html;
    const QUrl previous = std::exchange(
        m_pageUrl, m_pages->add(MessagePageTemplate::compose(body, m_lastTextSize).toUtf8(), m_lastImagesEnabled));
    m_pageAccepted = false;
    m_pageLoaded = false;
    if (std::exchange(m_pageOffset, 0) != 0)
        Q_EMIT pageOffsetChanged();
    m_growthMeasurements = 0;
    if (!previous.isEmpty())
        m_pages->remove(previous);
    Q_EMIT pageUrlChanged();
}

bool HtmlMessageViewModel::acceptsNavigation(const QUrl& url, int navigationType, bool isMainFrame)
{
    if (isMainFrame && !m_pageAccepted && !m_pageUrl.isEmpty() && url == m_pageUrl) {
        m_pageAccepted = true;
        return true;
    }
    if (isMainFrame && navigationType == QWebEngineNavigationRequest::LinkClickedNavigation)
        openLink(url);
    return false;
}

void HtmlMessageViewModel::openLink(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme != u"http"_s && scheme != u"https"_s && scheme != u"mailto"_s) {
        AppLogger::ui().debug(u"Ignored a link of scheme %1 in a message"_s, pub(scheme));
        return;
    }
    m_services.openUrl(url);
}

void HtmlMessageViewModel::loadFinished()
{
    m_pageLoaded = true;
    scheduleHeightMeasurement();
}

void HtmlMessageViewModel::widthChanged(double width)
{
    if (width <= 0 || std::abs(width - m_lastMeasuredWidth) <= 1)
        return;
    m_lastMeasuredWidth = width;
    scheduleHeightMeasurement();
}

void HtmlMessageViewModel::contentsHeightChanged(double height)
{
    if (height <= m_reportedHeight || m_growthMeasurements >= growthMeasurements)
        return;
    ++m_growthMeasurements;
    scheduleHeightMeasurement();
}

void HtmlMessageViewModel::consoleMessage(const QString& message)
{
    static const QRegularExpression number(u"^\\d+(\\.\\d+)?$"_s);
    const QString prefix = m_heightMarker + u' ';
    if (!message.startsWith(prefix))
        return;
    const QString height = message.sliced(prefix.size());
    if (number.match(height).hasMatch())
        heightMeasured(height.toDouble());
}

void HtmlMessageViewModel::heightMeasured(const QVariant& result)
{
    if (!isNumber(result) || result.toDouble() <= 0)
        return;
    const double height = result.toDouble() + heightAllowance;
    m_reportedHeight = height;
    QMetaObject::invokeMethod(
        this, [this, height] { Q_EMIT heightReported(height); }, Qt::QueuedConnection);
}

QString HtmlMessageViewModel::scrollScript(double offset)
{
    return u"window.scrollTo(0, %1)"_s.arg(std::round(offset));
}

double HtmlMessageViewModel::scrollPage(double delta, double viewHeight)
{
    const double before = m_pageOffset;
    setPageOffset(m_pageOffset + delta, viewHeight);
    return delta - (m_pageOffset - before);
}

void HtmlMessageViewModel::setPageOffset(double offset, double viewHeight)
{
    const double bottom = std::max(0.0, m_reportedHeight - viewHeight);
    offset = std::clamp(offset, 0.0, bottom);
    if (offset == m_pageOffset)
        return;
    m_pageOffset = offset;
    Q_EMIT pageOffsetChanged();
}

void HtmlMessageViewModel::endPage(QObject* view)
{
    if (!view)
        return;
    QMetaObject::invokeMethod(view, "stop");
    delete view;
}

void HtmlMessageViewModel::scheduleHeightMeasurement()
{
    m_pendingMeasurement.cancel();
    m_pendingMeasurement = CancelToken();
    (void)measureAfterQuietPeriod(m_pendingMeasurement);
}

QCoro::Task<void> HtmlMessageViewModel::measureAfterQuietPeriod(CancelToken cancel)
{
    const QPointer<HtmlMessageViewModel> self(this);
    try {
        co_await m_services.sleeper.sleep(measurementDelay, cancel);
    } catch (...) {
        // Superseded by a later trigger, or the view went.
        co_return;
    }
    if (self && m_pageLoaded)
        Q_EMIT measureRequested();
}

} // namespace qm
