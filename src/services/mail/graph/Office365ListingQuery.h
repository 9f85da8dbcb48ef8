#pragma once

#include "services/mail/FetchWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace qm {

// The query texts of one Office 365 inbox listing, relative to the Graph
// v1.0 root, spaces as they are: its window, newest first, and the received
// times it steps over. A stepped-over time is a whole second, as Graph gives
// received times; every message received within that second is left out of
// the pages, and asked for apart when need be.
class Office365ListingQuery
{
public:
    static constexpr int pageSize = 500;
    // The most seconds one listing steps over: each lengthens every page's
    // address, and Graph refuses a filter that grows too complex.
    static constexpr qsizetype maxSkipped = 20;
    // The members the mapping reads; Graph sends the message headers only
    // when they are selected.
    static constexpr QStringView selectedMembers =
        u"id,subject,from,toRecipients,ccRecipients,bodyPreview,receivedDateTime,isRead,hasAttachments,body,"
        u"categories,conversationId,internetMessageHeaders";

    // `skipped`: received times, cut to the second; at most `maxSkipped`.
    Office365ListingQuery(QString mailboxPath, FetchWindow window, QList<QDateTime> skipped = {});

    // The first page: filter on the window less the skipped seconds, page
    // size, newest first, the last-verb property expanded, the mapped
    // members selected.
    [[nodiscard]] QString firstPage() const;
    // The messages received within the skipped seconds, by id, change key
    // and received time only.
    [[nodiscard]] QString skippedVersions() const;
    // A page of the messages received within the second of `at`, in the
    // first page's shape.
    [[nodiscard]] QString pageAt(const QDateTime& at) const;

    [[nodiscard]] const QList<QDateTime>& skipped() const { return m_skipped; }

    // `link` with its page shape ("$top", "$select", "$expand") replaced by
    // `shape` (encoded "name=value" items). A next link carries the query of
    // the request that named it, its position besides, so it may be asked
    // for in another shape.
    [[nodiscard]] static QUrl reshaped(const QUrl& link, const QList<QByteArray>& shape);
    // `link` asking for `size` messages with the members and properties
    // `model` asks for.
    [[nodiscard]] static QUrl inShapeOf(const QUrl& link, const QUrl& model, int size);

    // Graph's form of a time: UTC, whole seconds, "Z".
    [[nodiscard]] static QString graphTime(const QDateTime& time);
    // `time` cut to its whole second, in UTC.
    [[nodiscard]] static QDateTime wholeSecond(const QDateTime& time);

private:
    [[nodiscard]] QString messages(const QString& filter) const;
    [[nodiscard]] QString pageOf(const QString& filter) const;

    QString m_mailboxPath;
    FetchWindow m_window;
    QList<QDateTime> m_skipped;
};

} // namespace qm
