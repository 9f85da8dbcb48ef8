#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

// The token endpoint's error answer.
struct OAuthErrorResponse
{
    QString error;
    std::optional<QString> errorDescription;

    // None unless `body` is a JSON object with "error" as text.
    [[nodiscard]] static std::optional<OAuthErrorResponse> fromJson(const QByteArray& body);
};

} // namespace qm
