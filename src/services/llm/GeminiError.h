#pragma once

#include "core/Error.h"

#include <QString>

namespace qm {

// A failure reported by the Gemini API or in reading its reply. The code is
// the case's position; `statusCode` and `detail` carry the payloads.
class GeminiError : public Error
{
public:
    static constexpr auto errorDomain = u"GeminiError";

    enum class Code {
        httpError,
        invalidInput,
        invalidURL,
        invalidResponse,
        invalidJSONResponse,
        invalidResponseStructure,
        invalidAPIKey,
        rateLimitExceeded,
        serverError,
    };

    explicit GeminiError(Code code);
    [[nodiscard]] static GeminiError httpError(int statusCode);
    [[nodiscard]] static GeminiError invalidInput(const QString& text);
    // What `invalidAPIKey` says on the page where the key is entered: the
    // same, without pointing the user to where they are.
    [[nodiscard]] static QString invalidAPIKeyHere();

    [[nodiscard]] Code code() const { return m_code; }
    // The HTTP status of `httpError`, 0 otherwise.
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    // The text of `invalidInput`, empty otherwise.
    [[nodiscard]] const QString& detail() const { return m_detail; }

private:
    GeminiError(Code code, int statusCode, QString detail);

    Code m_code;
    int m_statusCode;
    QString m_detail;
};

} // namespace qm
