#pragma once

#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace qm {

// Gmail's multipart/mixed batch: many bodiless requests in one POST to
// "/batch/gmail/v1", each part one embedded HTTP request, and the reading of
// the combined answer, whose parts are paired with the sent ones by order.
class GmailBatchRequest
{
public:
    static constexpr QStringView boundaryPrefix = u"batch_quillmarsh_";
    static constexpr qsizetype maxParts = 100;

    // One embedded request: its request line carries `url`'s encoded path and
    // query, its "Host" line `url`'s host (and port when it has one).
    struct Part
    {
        QByteArray method;
        QUrl url;
    };

    // "batch_quillmarsh_" + a new random UUID in upper case; one per batch.
    [[nodiscard]] static QString newBoundary();

    // Per part: "--" boundary, "Content-Type: application/http",
    // "Content-ID: <itemN>", a blank line, the request line, the "Host" line
    // and a blank line, every line ended by CRLF; then "--" boundary "--"
    // with no CRLF after it.
    [[nodiscard]] static QByteArray body(const QList<Part>& parts, const QString& boundary);

    // The Gmail batch endpoint under the Gmail API base.
    [[nodiscard]] static QUrl endpoint(const QUrl& gmailBase);

    // A POST of `body` to `url` with "multipart/mixed; boundary=<boundary>",
    // the bearer token and the time-out.
    [[nodiscard]] static HttpRequest request(const QUrl& url, const QString& accessToken, const QString& boundary,
                                             const QByteArray& body, std::chrono::milliseconds timeout);

    // The message trash request of every id, in order, under the Gmail API
    // base; the ids are percent-encoded as path segments.
    [[nodiscard]] static QByteArray trashBody(const QStringList& emailIds, const QString& boundary,
                                              const QUrl& gmailBase);

    // The "boundary" parameter of a multipart Content-Type value, unquoted;
    // none when it has none.
    [[nodiscard]] static std::optional<QString> boundaryOf(const QByteArray& contentType);

    // The answer pieces for `itemCount` sent parts, by position: the parts
    // of the multipart answer, split only at delimiter lines of the boundary
    // that the answer's Content-Type declares (so that a body quoting other
    // boundary-like text stays whole). A piece holds its part's headers and
    // content. None for a position without a part (a last part that no
    // delimiter ends, in an answer cut short, included), and for every
    // position when the answer declares no boundary or is not valid UTF-8.
    [[nodiscard]] static QList<std::optional<QString>> answerPieces(const HttpResponse& response, qsizetype itemCount);

    // The status of the embedded answer in a piece: the first line that
    // begins with "HTTP/" is the status line; none when there is none or it
    // holds no three-digit status.
    [[nodiscard]] static std::optional<int> embeddedStatus(QStringView piece);

    // How trash answers end: 2xx and 404 (already gone) succeeded; 401 and
    // 403 failed and raise the authentication flag; anything else, or no
    // answer at all, failed. Lists follow `emailIds` order for answered
    // items, the unanswered ones appended to `failed` after them.
    struct TrashOutcome
    {
        QStringList succeeded;
        QStringList failed;
        bool hasAuthError = false;

        friend bool operator==(const TrashOutcome&, const TrashOutcome&) = default;
    };
    [[nodiscard]] static TrashOutcome parseGmailBatchTrashResponse(const HttpResponse& response,
                                                                   const QStringList& emailIds);
};

} // namespace qm
