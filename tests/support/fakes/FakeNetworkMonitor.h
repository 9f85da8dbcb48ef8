#pragma once

#include "platform/NetworkMonitor.h"

namespace qm::test {

// A monitor whose path reports the test makes: `reportPath` delivers one
// report, as the system would, once the monitor has been started.
class FakeNetworkMonitor : public NetworkMonitor
{
    Q_OBJECT

public:
    explicit FakeNetworkMonitor(QObject* parent = nullptr)
        : NetworkMonitor(parent)
    {
    }

    [[nodiscard]] int startCount() const { return m_startCount; }

    void reportPath(bool connected, ConnectionType type)
    {
        if (isStarted())
            report(connected, type);
    }
    void reportConnected() { reportPath(true, ConnectionType::wired); }
    void reportDisconnected() { reportPath(false, ConnectionType::none); }

protected:
    void startMonitoring() override { ++m_startCount; }

private:
    int m_startCount = 0;
};

} // namespace qm::test
