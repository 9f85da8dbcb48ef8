#include "core/Error.h"

namespace qm {

Error::Error(QString domain, int code, QString message)
    : Error(std::move(domain), code, std::move(message), nullptr)
{
}

Error::Error(QString domain, int code, QString message, std::exception_ptr underlying)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_message(std::move(message))
    , m_underlying(std::move(underlying))
    , m_what(QStringLiteral("%1 (%2): %3").arg(m_domain).arg(m_code).arg(m_message).toUtf8())
{
}

QString errorDescription(const std::exception& failure)
{
    const auto* known = dynamic_cast<const Error*>(&failure);
    return known ? known->message() : QString::fromUtf8(failure.what());
}

QString errorDescription(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace qm
