#include "services/mail/graph/Office365ListingQuery.h"

#include <QStringList>
#include <QTimeZone>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QString received = u"receivedDateTime"_s;

// The second of `at`, as a half-open range.
QString within(const QDateTime& at)
{
    return received + u" ge "_s + Office365ListingQuery::graphTime(at) + u" and "_s + received + u" lt "_s
           + Office365ListingQuery::graphTime(at.addSecs(1));
}

QString outside(const QDateTime& at)
{
    return u"("_s + received + u" lt "_s + Office365ListingQuery::graphTime(at) + u" or "_s + received + u" ge "_s
           + Office365ListingQuery::graphTime(at.addSecs(1)) + u")"_s;
}

// The query parameters that shape a listing page: how many messages, which
// members, which extended properties.
const QStringList pageShape{u"$top"_s, u"$select"_s, u"$expand"_s};

QString queryKey(const QByteArray& item)
{
    const qsizetype equals = item.indexOf('=');
    return QUrl::fromPercentEncoding(equals < 0 ? item : item.first(equals));
}

QList<QByteArray> queryItems(const QUrl& url)
{
    return url.query(QUrl::FullyEncoded).toLatin1().split('&');
}

} // namespace

QUrl Office365ListingQuery::reshaped(const QUrl& link, const QList<QByteArray>& shape)
{
    QList<QByteArray> items;
    for (const QByteArray& item : queryItems(link)) {
        if (!item.isEmpty() && !pageShape.contains(queryKey(item)))
            items.append(item);
    }
    QUrl result = link;
    result.setQuery(QString::fromLatin1((items + shape).join('&')));
    return result;
}

QUrl Office365ListingQuery::inShapeOf(const QUrl& link, const QUrl& model, int size)
{
    QList<QByteArray> shape;
    for (const QByteArray& item : queryItems(model)) {
        const QString key = queryKey(item);
        if (key == u"$select" || key == u"$expand")
            shape.append(item);
    }
    shape.append("$top=" + QByteArray::number(size));
    return reshaped(link, shape);
}

Office365ListingQuery::Office365ListingQuery(QString mailboxPath, FetchWindow window, QList<QDateTime> skipped)
    : m_mailboxPath(std::move(mailboxPath))
    , m_window(std::move(window))
    , m_skipped(std::move(skipped))
{
}

QString Office365ListingQuery::graphTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QDateTime Office365ListingQuery::wholeSecond(const QDateTime& time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), QTimeZone::utc());
}

QString Office365ListingQuery::messages(const QString& filter) const
{
    return m_mailboxPath + u"/mailFolders/inbox/messages?$filter="_s + filter;
}

QString Office365ListingQuery::pageOf(const QString& filter) const
{
    return messages(filter) + u"&$top="_s + QString::number(pageSize)
           + u"&$orderby=receivedDateTime desc"
             u"&$expand=singleValueExtendedProperties($filter=id eq 'Integer 0x1081')"
             u"&$select="_s
           + selectedMembers.toString();
}

QString Office365ListingQuery::firstPage() const
{
    QString filter =
        received + u" ge "_s + graphTime(m_window.start) + u" and "_s + received + u" le "_s + graphTime(m_window.end);
    for (const QDateTime& at : m_skipped)
        filter += u" and "_s + outside(at);
    return pageOf(filter);
}

QString Office365ListingQuery::skippedVersions() const
{
    QStringList seconds;
    for (const QDateTime& at : m_skipped)
        seconds.append(u"("_s + within(at) + u")"_s);
    return messages(seconds.join(u" or "_s)) + u"&$top="_s + QString::number(pageSize)
           + u"&$select=id,changeKey,receivedDateTime"_s;
}

QString Office365ListingQuery::pageAt(const QDateTime& at) const
{
    return pageOf(within(at));
}

} // namespace qm
