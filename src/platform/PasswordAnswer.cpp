#include "platform/PasswordAnswer.h"

namespace qm {

void PasswordAnswer::give(bool submitted, const QString& password)
{
    if (m_isGiven)
        return;
    m_isGiven = true;
    m_submitted = submitted;
    m_password = password;
    Q_EMIT given();
}

} // namespace qm
