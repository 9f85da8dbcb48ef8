#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

namespace qm {

// One HTTP request as the program sends it: nothing is added but what the
// transport itself needs (Host, Content-Length, Accept-Encoding).
struct HttpRequest
{
    using Header = std::pair<QByteArray, QByteArray>;
    using Field = std::pair<QString, QString>;

    static constexpr std::chrono::milliseconds defaultTimeout{60'000};
    // The most a reply's body may hold once unpacked, for every request: the
    // largest message Exchange Online accepts (150 MB, three times Gmail's
    // limit), so that the reply of any real message fits however well it
    // compresses, and a reply past it (a "zip bomb", a runaway server) ends
    // there instead of filling the memory.
    static constexpr qint64 maxBodySize = 150 * 1024 * 1024;

    QByteArray method = "GET";
    QUrl url;
    QList<Header> headers;
    QByteArray body;
    // The longest the transfer may go without progress (no connection, no
    // bytes sent or received) before it fails as timed out.
    std::chrono::milliseconds timeout = defaultTimeout;
    // False for a write judged by its status alone: an answer whose status
    // came is an answer even when its body could not be read whole (not
    // decompressed, cut short); it then has no body.
    bool bodyRequired = true;

    [[nodiscard]] static HttpRequest get(const QUrl& url);
    [[nodiscard]] static HttpRequest post(const QUrl& url, const QByteArray& body, const QByteArray& contentType);
    // A POST of `fields` in order as "application/x-www-form-urlencoded".
    [[nodiscard]] static HttpRequest form(const QUrl& url, const QList<Field>& fields);

    // "name=value&..." with every byte outside A-Z a-z 0-9 "-._~" percent-encoded
    // as UTF-8, so "+" travels as "%2B" and never turns into a space, and "&",
    // "=" and "/" inside a value stay inside it.
    [[nodiscard]] static QByteArray formEncode(const QList<Field>& fields);

    // Replaces any header of the same name (ignoring case).
    HttpRequest& setHeader(const QByteArray& name, const QByteArray& value);
    // "Authorization: Bearer <token>".
    HttpRequest& setBearerToken(const QString& token);
    HttpRequest& setTimeout(std::chrono::milliseconds value);

    // The first header of that name (ignoring case); empty when none.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

} // namespace qm
