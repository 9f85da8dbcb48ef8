#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

// The signed-in user's profile: Graph "/v1.0/me" or Google's user info.
struct UserInfo
{
    std::optional<QString> email;
    std::optional<QString> mail;
    std::optional<QString> displayName;
    std::optional<QString> name;

    // Throws JsonDecodeError unless `body` is a JSON object whose four keys,
    // where present and not null, are text. Other keys are ignored.
    [[nodiscard]] static UserInfo fromJson(const QByteArray& body);

    // "email", else "mail"; an empty text counts as absent.
    [[nodiscard]] std::optional<QString> address() const;
    // "displayName", else "name", else the part of `address` before its
    // first "@" (all of it when it has none).
    [[nodiscard]] QString nameFor(const QString& address) const;
};

} // namespace qm
