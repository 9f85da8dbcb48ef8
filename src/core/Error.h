#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace qm {

// Base of every failure the program raises. `domain` and `code` identify the
// failure for callers that branch on it; `message` is the text shown to the user.
class Error : public std::exception
{
public:
    Error(QString domain, int code, QString message);
    // `underlying` is the failure this one wraps, for classifiers that look
    // through a wrapper to its cause.
    Error(QString domain, int code, QString message, std::exception_ptr underlying);

    [[nodiscard]] const QString& domain() const { return m_domain; }
    [[nodiscard]] int code() const { return m_code; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const std::exception_ptr& underlying() const { return m_underlying; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_message;
    std::exception_ptr m_underlying;
    QByteArray m_what;
};

// The text a user is shown for a caught failure: the message of an `Error`,
// the `what()` of any other exception.
[[nodiscard]] QString errorDescription(const std::exception& failure);
[[nodiscard]] QString errorDescription(const std::exception_ptr& failure);

} // namespace qm
