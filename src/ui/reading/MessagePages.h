#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The composed pages of the message views on screen, each under a random key
// that its page URL carries. The scheme handler hands a page out once, by its
// URL; the request filter learns from the key of a request's page whether
// that page may load remote content. The views share one web profile, so the
// permission is kept per page, never per profile. Safe on any thread.
class MessagePages : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    static constexpr QStringView scheme = u"quillmarsh-message";
    static constexpr QStringView host = u"message";

    explicit MessagePages(QObject* parent = nullptr);

    // Keeps `page` under a new key; returns the URL it is served at.
    [[nodiscard]] QUrl add(QByteArray page, bool remoteContentAllowed);
    // Forgets the page; later requests of and from it are refused.
    void remove(const QUrl& url);
    // The page at `url`, the first time it is asked for; none afterwards and
    // for a URL that names no page.
    [[nodiscard]] std::optional<QByteArray> take(const QUrl& url);
    // Whether `url` names a page that is kept.
    [[nodiscard]] bool contains(const QUrl& url) const;
    // Whether the page at `url` may load remote content; false for a URL
    // that names no page.
    [[nodiscard]] bool remoteContentAllowed(const QUrl& url) const;
    [[nodiscard]] qsizetype count() const;

    // Whether the URL is one of ours, whatever its key.
    [[nodiscard]] static bool isMessageUrl(const QUrl& url);

private:
    struct Entry
    {
        QByteArray page;
        bool served = false;
        bool remoteContentAllowed = false;
    };

    // The key of a URL of ours; empty for any other.
    [[nodiscard]] static QString keyOf(const QUrl& url);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_pages;
};

} // namespace qm
