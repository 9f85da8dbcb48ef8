#include "platform/Endpoints.h"

#include "core/AppLogger.h"

#include <QHostAddress>

namespace qm {

namespace {

std::optional<QUrl> parseBase(const QString& text)
{
    const QUrl url = QUrl::fromEncoded(text.trimmed().toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return std::nullopt;
    return url;
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// Whether the service receives keys or tokens, which must not cross the
// network in clear text.
enum class Carries { credentials, nothingSecret };

void override(QUrl& target, const QProcessEnvironment& environment, const char* name, Carries carries)
{
    const QString variable = QStringLiteral("QUILLMARSH_%1_URL").arg(QLatin1String(name));
    if (!environment.contains(variable))
        return;
    const QString text = environment.value(variable);
    const auto url = parseBase(text);
    if (!url) {
        AppLogger::general().error(QStringLiteral("Ignoring %1: \"%2\" is not an http(s) URL with a host"),
                                   pub(variable), pub(text));
        return;
    }
    if (carries == Carries::credentials && url->scheme() == u"http" && !isLoopback(*url)) {
        AppLogger::general().error(
            QStringLiteral("Ignoring %1: \"%2\" would send credentials unencrypted to another machine; use https"),
            pub(variable), pub(text));
        return;
    }
    target = *url;
}

} // namespace

Endpoints Endpoints::fromEnvironment(const QProcessEnvironment& environment)
{
    Endpoints endpoints;
    override(endpoints.microsoftIdentity, environment, "MICROSOFT_IDENTITY", Carries::credentials);
    override(endpoints.graph, environment, "GRAPH", Carries::credentials);
    override(endpoints.googleAccounts, environment, "GOOGLE_ACCOUNTS", Carries::credentials);
    override(endpoints.googleOAuth, environment, "GOOGLE_OAUTH", Carries::credentials);
    override(endpoints.googleApis, environment, "GOOGLE_APIS", Carries::credentials);
    override(endpoints.gmail, environment, "GMAIL", Carries::credentials);
    override(endpoints.gemini, environment, "GEMINI", Carries::credentials);
    // The model server is the user's own, often on another machine of the
    // same network, and receives no key.
    override(endpoints.ollama, environment, "OLLAMA", Carries::nothingSecret);
    return endpoints;
}

Endpoints Endpoints::allAt(const QUrl& base)
{
    return {base, base, base, base, base, base, base, base};
}

QUrl Endpoints::url(const QUrl& base, const QString& path)
{
    QString prefix = base.path(QUrl::FullyEncoded);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    QString suffix = path;
    QString query;
    const qsizetype question = suffix.indexOf(u'?');
    if (question >= 0) {
        query = suffix.mid(question + 1);
        suffix.truncate(question);
    }
    if (!suffix.startsWith(u'/'))
        suffix.prepend(u'/');
    QUrl result = base;
    result.setPath(prefix + suffix, QUrl::TolerantMode);
    if (question >= 0)
        result.setQuery(query, QUrl::TolerantMode);
    else
        result.setQuery(QString());
    return result;
}

} // namespace qm
