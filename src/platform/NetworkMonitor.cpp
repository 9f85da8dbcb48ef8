#include "platform/NetworkMonitor.h"

#include "core/AppLogger.h"

using namespace Qt::StringLiterals;

namespace qm {

NetworkMonitor::NetworkMonitor(QObject* parent)
    : QObject(parent)
{
}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    startMonitoring();
    AppLogger::general().debug(u"NetworkMonitor started"_s);
}

void NetworkMonitor::report(bool satisfied, ConnectionType type)
{
    const bool wasConnected = m_isConnected;
    m_isConnected = satisfied;
    const bool typeChanged = m_connectionType != type;
    m_connectionType = type;
    if (wasConnected && !satisfied)
        AppLogger::general().info(u"Network connectivity lost"_s);
    if (!wasConnected && satisfied)
        AppLogger::general().info(u"Network connectivity restored (%1)"_s, enumToString(type));
    if (wasConnected != satisfied)
        Q_EMIT isConnectedChanged();
    if (typeChanged)
        Q_EMIT connectionTypeChanged();
    Q_EMIT pathReported(satisfied);
}

} // namespace qm
