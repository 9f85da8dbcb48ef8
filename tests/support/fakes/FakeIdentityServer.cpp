#include "fakes/FakeIdentityServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

struct IssuedCode
{
    QString clientId;
    QString redirectUri;
    QString codeChallenge;
};

QString formValue(const QUrlQuery& form, const QString& name)
{
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

QString s256(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

FakeResponse redirect(QUrl target, const QList<std::pair<QString, QString>>& items)
{
    QUrlQuery query;
    for (const auto& [name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    target.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return FakeResponse{
        .status = 302, .body = {}, .contentType = "text/html", .headers = {{"Location", target.toEncoded()}}};
}

QString otherTokenPath(const QString& path)
{
    return FakeIdentityServer::tokenPath(path == FakeIdentityServer::microsoftTokenPath ? EmailProvider::gmail
                                                                                        : EmailProvider::office365);
}

} // namespace

struct FakeIdentityServer::State
{
    std::mutex mutex;
    int codesIssued = 0;
    std::optional<QString> nextCode;
    std::optional<std::pair<QString, QString>> denial;
    QMap<QString, IssuedCode> codes;
    FakeResponse codeExchangeAnswer = FakeResponse::json(tokenJson(u"access-1"_s, u"refresh-1"_s, 3600));
    FakeResponse refreshAnswer = FakeResponse::json(tokenJson(u"access-2"_s, std::nullopt, 3600));
    QMap<QString, FakeResponse> refreshAnswersByToken;
    // By token path.
    QMap<QString, FakeResponse> codeExchangeAnswers;
    QMap<QString, FakeResponse> refreshAnswers;
    QMap<QString, QSet<QString>> handedOut;
    QMap<QString, int> foreign;
    // By token path.
    QMap<QString, QString> grantedScopes;

    // Remembers the refresh token `answer` hands out at `path`, and names the
    // scopes granted there.
    FakeResponse issuing(const QString& path, FakeResponse answer)
    {
        QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        const QJsonValue token = reply.value(u"refresh_token"_s);
        if (answer.status == 200 && token.isString())
            handedOut[path].insert(token.toString());
        if (answer.status == 200 && grantedScopes.contains(path) && !reply.contains(u"scope"_s)) {
            reply.insert(u"scope"_s, grantedScopes.value(path));
            answer.body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        }
        return answer;
    }

    FakeResponse refresh(const QString& path, const QString& token)
    {
        if (handedOut.value(otherTokenPath(path)).contains(token) && !handedOut.value(path).contains(token)) {
            ++foreign[path];
            return oauthError("invalid_grant");
        }
        return issuing(path, refreshAnswersByToken.value(token, refreshAnswers.value(path, refreshAnswer)));
    }

    FakeResponse authorize(const RecordedRequest& request)
    {
        const QUrlQuery& query = request.query;
        const QUrl redirectUri(formValue(query, u"redirect_uri"_s));
        if (formValue(query, u"response_type"_s) != u"code" || !redirectUri.isValid()
            || formValue(query, u"code_challenge_method"_s) != u"S256"
            || formValue(query, u"code_challenge"_s).isEmpty())
            return FakeResponse::text("The sign-in request is not valid.", 400);
        const QString state = formValue(query, u"state"_s);
        std::lock_guard lock(mutex);
        if (denial)
            return redirect(
                redirectUri,
                {{u"error"_s, denial->first}, {u"error_description"_s, denial->second}, {u"state"_s, state}});
        const QString code = nextCode ? *std::exchange(nextCode, std::nullopt) : u"code-%1"_s.arg(++codesIssued);
        codes.insert(code,
                     {formValue(query, u"client_id"_s), redirectUri.toString(), formValue(query, u"code_challenge"_s)});
        return redirect(redirectUri, {{u"code"_s, code}, {u"state"_s, state}});
    }

    FakeResponse token(const RecordedRequest& request)
    {
        const QUrlQuery form(QString::fromUtf8(request.body));
        const QString grant = formValue(form, u"grant_type"_s);
        std::lock_guard lock(mutex);
        if (grant == u"refresh_token" && request.path == microsoftTokenPath && !form.hasQueryItem(u"scope"_s))
            return FakeResponse::json(R"({"error":"invalid_request","error_description":"AADSTS900144: The request )"
                                      R"(body must contain the following parameter: 'scope'."})",
                                      400);
        if (grant == u"refresh_token")
            return refresh(request.path, formValue(form, u"refresh_token"_s));
        if (grant != u"authorization_code")
            return oauthError("unsupported_grant_type");
        const auto issued = codes.find(formValue(form, u"code"_s));
        if (issued == codes.end() || issued->clientId != formValue(form, u"client_id"_s)
            || issued->redirectUri != formValue(form, u"redirect_uri"_s)
            || issued->codeChallenge != s256(formValue(form, u"code_verifier"_s)))
            return oauthError("invalid_grant");
        codes.erase(issued);
        return issuing(request.path, codeExchangeAnswers.value(request.path, codeExchangeAnswer));
    }
};

FakeIdentityServer::FakeIdentityServer()
    : m_state(std::make_shared<State>())
{
    const auto state = m_state;
    for (const auto* path : {microsoftAuthorizePath, googleAuthorizePath})
        m_http.route("GET", QString::fromUtf16(path),
                     [state](const RecordedRequest& r) { return state->authorize(r); });
    for (const auto* path : {microsoftTokenPath, googleTokenPath})
        m_http.route("POST", QString::fromUtf16(path), [state](const RecordedRequest& r) { return state->token(r); });
    setProfile(EmailProvider::office365, FakeResponse::json(R"({"displayName":"Ada Lovelace","mail":"ada@contoso.com",)"
                                                            R"("userPrincipalName":"ada@contoso.onmicrosoft.com"})"));
    setProfile(EmailProvider::gmail,
               FakeResponse::json(R"({"id":"1","email":"ada@gmail.com","verified_email":true,"name":"Ada L"})"));
}

QString FakeIdentityServer::tokenPath(EmailProvider provider)
{
    return QString::fromUtf16(provider == EmailProvider::gmail ? googleTokenPath : microsoftTokenPath);
}

QString FakeIdentityServer::profilePath(EmailProvider provider)
{
    return QString::fromUtf16(provider == EmailProvider::gmail ? googleProfilePath : graphProfilePath);
}

QByteArray FakeIdentityServer::tokenJson(const QString& accessToken, const std::optional<QString>& refreshToken,
                                         qint64 expiresIn)
{
    QJsonObject object{{u"access_token"_s, accessToken}, {u"expires_in"_s, expiresIn}, {u"token_type"_s, u"Bearer"_s}};
    if (refreshToken)
        object.insert(u"refresh_token"_s, *refreshToken);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void FakeIdentityServer::setNextCode(const QString& code)
{
    std::lock_guard lock(m_state->mutex);
    m_state->nextCode = code;
}

void FakeIdentityServer::denyAuthorization(const QString& error, const QString& description)
{
    std::lock_guard lock(m_state->mutex);
    m_state->denial = {error, description};
}

void FakeIdentityServer::setCodeExchangeAnswer(FakeResponse answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->codeExchangeAnswer = std::move(answer);
}

void FakeIdentityServer::setCodeExchangeAnswer(EmailProvider provider, FakeResponse answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->codeExchangeAnswers.insert(tokenPath(provider), std::move(answer));
}

void FakeIdentityServer::setRefreshAnswer(FakeResponse answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refreshAnswer = std::move(answer);
}

void FakeIdentityServer::setRefreshAnswer(EmailProvider provider, FakeResponse answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refreshAnswers.insert(tokenPath(provider), std::move(answer));
}

void FakeIdentityServer::setRefreshAnswer(const QString& refreshToken, FakeResponse answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refreshAnswersByToken.insert(refreshToken, std::move(answer));
}

FakeResponse FakeIdentityServer::oauthError(const QByteArray& error)
{
    return FakeResponse::json(R"({"error":")" + error + R"(","error_description":"rejected by the fake"})", 400);
}

void FakeIdentityServer::setProfile(EmailProvider provider, FakeResponse answer)
{
    m_http.route("GET", profilePath(provider), std::move(answer));
}

void FakeIdentityServer::setGrantedScopes(EmailProvider provider, const QString& scope)
{
    std::lock_guard lock(m_state->mutex);
    m_state->grantedScopes.insert(tokenPath(provider), scope);
}

QList<RecordedRequest> FakeIdentityServer::tokenRequests(EmailProvider provider) const
{
    return m_http.requests("POST", tokenPath(provider));
}

int FakeIdentityServer::foreignRefreshTokens(EmailProvider provider) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->foreign.value(tokenPath(provider));
}

} // namespace qm::test
