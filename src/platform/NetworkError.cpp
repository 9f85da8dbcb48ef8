#include "platform/NetworkError.h"

#include <algorithm>

namespace qm {

namespace {

QString messageFor(NetworkError::Code code)
{
    using Code = NetworkError::Code;
    switch (code) {
    case Code::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Code::badURL:
        return QStringLiteral("The address of the request is not valid.");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::unsupportedURL:
        return QStringLiteral("The address of the request is not supported.");
    case Code::cannotFindHost:
        return QStringLiteral("A server with the specified host name could not be found.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Code::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::dnsLookupFailed:
        return QStringLiteral("The host name could not be looked up.");
    case Code::httpTooManyRedirects:
        return QStringLiteral("The server redirected too many times.");
    case Code::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case Code::redirectToNonExistentLocation:
        return QStringLiteral("The server redirected to a location that is not allowed.");
    case Code::badServerResponse:
        return QStringLiteral("The server sent a reply that could not be read.");
    case Code::cannotDecodeContentData:
        return QStringLiteral("The server's reply could not be unpacked: it is damaged, or too large to unpack "
                              "safely.");
    case Code::dataLengthExceedsMaximum:
        return QStringLiteral("The server's reply is too large to download.");
    case Code::userAuthenticationRequired:
        return QStringLiteral("The proxy server requires a user name and password.");
    case Code::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Code::unknown:
        break;
    }
    return QStringLiteral("The request failed.");
}

} // namespace

NetworkError::NetworkError(Code code, QString detail)
    : Error(QString::fromUtf16(errorDomain), int(code), messageFor(code))
    , m_code(code)
    , m_detail(std::move(detail))
{
}

NetworkError::Code NetworkError::codeFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Code::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Code::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Code::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return Code::timedOut;
    case QNetworkReply::OperationCanceledError:
        return Code::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return Code::secureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return Code::notConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
        return Code::httpTooManyRedirects;
    case QNetworkReply::InsecureRedirectError:
        return Code::redirectToNonExistentLocation;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return Code::userAuthenticationRequired;
    case QNetworkReply::ProtocolUnknownError:
        return Code::unsupportedURL;
    case QNetworkReply::UnknownContentError:
        // Qt's catch-all error for a body it could not read.
        return Code::cannotDecodeContentData;
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return Code::unknown;
    default:
        break;
    }
    // The other content, protocol and server errors: a reply that came but
    // could not be read as one.
    return error == QNetworkReply::NoError ? Code::unknown : Code::badServerResponse;
}

bool NetworkError::isNetworkRelated() const
{
    return std::find(networkRelatedCodes.begin(), networkRelatedCodes.end(), m_code) != networkRelatedCodes.end();
}

bool NetworkError::isUndownloadable() const
{
    return m_code == Code::cannotDecodeContentData || m_code == Code::dataLengthExceedsMaximum;
}

bool isUndownloadable(const std::exception& error)
{
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    return network && network->isUndownloadable();
}

bool isURLSessionNetworkError(const std::exception& error)
{
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    return network && network->isNetworkRelated();
}

} // namespace qm
