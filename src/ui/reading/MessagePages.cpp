#include "ui/reading/MessagePages.h"

#include "core/UuidText.h"

#include <QMutexLocker>
#include <QUuid>

namespace qm {

MessagePages::MessagePages(QObject* parent)
    : QObject(parent)
{
}

QUrl MessagePages::add(QByteArray page, bool remoteContentAllowed)
{
    const QString key = json::uuidText(QUuid::createUuid());
    {
        const QMutexLocker lock(&m_mutex);
        m_pages.insert(key, {std::move(page), false, remoteContentAllowed});
    }
    QUrl url;
    url.setScheme(scheme.toString());
    url.setHost(host.toString());
    url.setPath(u'/' + key);
    return url;
}

void MessagePages::remove(const QUrl& url)
{
    const QMutexLocker lock(&m_mutex);
    m_pages.remove(keyOf(url));
}

std::optional<QByteArray> MessagePages::take(const QUrl& url)
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_pages.find(keyOf(url));
    if (found == m_pages.end() || found->served)
        return std::nullopt;
    found->served = true;
    return std::exchange(found->page, {});
}

bool MessagePages::contains(const QUrl& url) const
{
    const QMutexLocker lock(&m_mutex);
    return m_pages.contains(keyOf(url));
}

bool MessagePages::remoteContentAllowed(const QUrl& url) const
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_pages.constFind(keyOf(url));
    return found != m_pages.cend() && found->remoteContentAllowed;
}

qsizetype MessagePages::count() const
{
    const QMutexLocker lock(&m_mutex);
    return m_pages.size();
}

bool MessagePages::isMessageUrl(const QUrl& url)
{
    return url.scheme() == scheme;
}

QString MessagePages::keyOf(const QUrl& url)
{
    if (!isMessageUrl(url) || url.host() != host || url.hasQuery())
        return {};
    return url.path().mid(1);
}

} // namespace qm
