#include "core/Error.h"

namespace qm {

Error::Error(QString domain, int code, QString message)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_message(std::move(message))
    , m_what(QStringLiteral("%1 (%2): %3").arg(m_domain).arg(m_code).arg(m_message).toUtf8())
{
}

} // namespace qm
