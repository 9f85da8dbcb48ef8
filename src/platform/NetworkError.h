#pragma once

#include "core/Error.h"

#include <QNetworkReply>

#include <array>
#include <exception>

namespace qm {

// A failure to get a whole HTTP answer: no connection, a lost connection, a
// time-out, a cancelled request, a reply that could not be read whole (its
// body could not be decompressed or was too large, or the reply was broken),
// with a status or not. An answer with a status, 4xx and 5xx included, is never a
// NetworkError. The codes are the URL-loading codes the
// rest of the program branches on.
class NetworkError : public Error
{
public:
    static constexpr auto errorDomain = u"NetworkError";

    enum class Code {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        notConnectedToInternet = -1009,
        redirectToNonExistentLocation = -1010,
        badServerResponse = -1011,
        cannotDecodeContentData = -1016,
        dataLengthExceedsMaximum = -1103,
        userAuthenticationRequired = -1013,
        secureConnectionFailed = -1200,
    };

    // The six codes that mean a missing or broken network rather than a
    // refusal by the server.
    static constexpr std::array networkRelatedCodes{
        Code::notConnectedToInternet, Code::networkConnectionLost, Code::timedOut,
        Code::cannotFindHost,         Code::cannotConnectToHost,   Code::dnsLookupFailed,
    };

    // `detail` is the transport's own explanation, kept for log lines.
    explicit NetworkError(Code code, QString detail = {});

    // The code of a transfer that ended with `error` (and was not timed out
    // by us): every error of Qt's is a failure of some kind, none `unknown`
    // but Qt's own unknown network error.
    [[nodiscard]] static Code codeFor(QNetworkReply::NetworkError error);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const QString& detail() const { return m_detail; }
    [[nodiscard]] bool isNetworkRelated() const;
    // The answer came, but its body could not be taken whole: it could not be
    // unpacked (damaged), or it is larger than any request may receive.
    [[nodiscard]] bool isUndownloadable() const;

private:
    Code m_code;
    QString m_detail;
};

// True when `error` is a NetworkError with one of the six network-related
// codes; false for everything else, HTTP answers turned into errors included.
[[nodiscard]] bool isURLSessionNetworkError(const std::exception& error);
// True when `error` is a NetworkError whose body could not be downloaded.
[[nodiscard]] bool isUndownloadable(const std::exception& error);

} // namespace qm
