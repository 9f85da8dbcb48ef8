#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace qm::test {

// The process's time zone for the life of one check, as a user's machine
// would have it ("Europe/Berlin"); the earlier one afterwards.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray& name)
        : m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", name);
        tzset();
    }
    ~LocalZone()
    {
        if (m_previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previous);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray m_previous;
};

} // namespace qm::test
