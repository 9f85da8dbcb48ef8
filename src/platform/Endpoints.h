#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

namespace qm {

// The base URL of every remote service the program talks to. Production hosts
// by default; each can be pointed elsewhere (a local fake server in tests, or
// for the whole program through QUILLMARSH_<NAME>_URL in the environment).
// A base may carry a path prefix: `url()` appends to it.
struct Endpoints
{
    // Microsoft identity platform: authorisation and token endpoints.
    QUrl microsoftIdentity{QStringLiteral("https://login.microsoftonline.com")};
    // Microsoft Graph: "/v1.0/..." (user info, mail, batches).
    QUrl graph{QStringLiteral("https://graph.microsoft.com")};
    // Google's authorisation page: "/o/oauth2/v2/auth".
    QUrl googleAccounts{QStringLiteral("https://accounts.google.com")};
    // Google's OAuth 2.0 token endpoint: "/token".
    QUrl googleOAuth{QStringLiteral("https://oauth2.googleapis.com")};
    // Google APIs: "/oauth2/v2/userinfo".
    QUrl googleApis{QStringLiteral("https://www.googleapis.com")};
    // Gmail API: "/gmail/v1/users/me/..." and the batch endpoint "/batch/gmail/v1".
    QUrl gmail{QStringLiteral("https://gmail.googleapis.com")};
    // Gemini API: "/v1beta/models/...".
    QUrl gemini{QStringLiteral("https://generativelanguage.googleapis.com")};
    // The default local Ollama server; the user's setting overrides it.
    QUrl ollama{QStringLiteral("http://localhost:11434")};

    // The production values with the overrides found in `environment`:
    // QUILLMARSH_MICROSOFT_IDENTITY_URL, QUILLMARSH_GRAPH_URL,
    // QUILLMARSH_GOOGLE_ACCOUNTS_URL, QUILLMARSH_GOOGLE_OAUTH_URL,
    // QUILLMARSH_GOOGLE_APIS_URL, QUILLMARSH_GMAIL_URL, QUILLMARSH_GEMINI_URL,
    // QUILLMARSH_OLLAMA_URL. An override that is not an absolute http(s) URL
    // with a host is logged and ignored, and so is plain http to a host other
    // than loopback for every service but Ollama (they receive keys or tokens).
    [[nodiscard]] static Endpoints fromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // Every service pointed at one base, as tests do with a single fake server.
    [[nodiscard]] static Endpoints allAt(const QUrl& base);

    // `base` with `path` appended to its path ("/v1.0/me" on
    // "http://127.0.0.1:8080/ms" gives "http://127.0.0.1:8080/ms/v1.0/me").
    // `path` is percent-encoded text; its own query, if any, is kept.
    [[nodiscard]] static QUrl url(const QUrl& base, const QString& path);

    friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

} // namespace qm
