/*
 * Turns Qt's network information into a connected flag and a connection type, and hands both to
 * the base class through report. Monitoring loads a backend, subscribes to changes of reachability
 * and medium, and reads the state once; each change then leads to a fresh read of both values.
 * Without a backend it subscribes to nothing and reports nothing.
 */
#include "platform/SystemNetworkMonitor.h"

#include "core/AppLogger.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isUsable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return true;
}

// A known medium wins over usability: Wi-Fi that is disconnected still gives wifi, reported with a
// false flag. Only Bluetooth and an unknown medium are decided by `usable`.
NetworkMonitor::ConnectionType typeOf(QNetworkInformation::TransportMedium medium, bool usable)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::WiFi:
        return NetworkMonitor::ConnectionType::wifi;
    case QNetworkInformation::TransportMedium::Cellular:
        return NetworkMonitor::ConnectionType::cellular;
    case QNetworkInformation::TransportMedium::Ethernet:
        return NetworkMonitor::ConnectionType::wired;
    case QNetworkInformation::TransportMedium::Bluetooth:
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return usable ? NetworkMonitor::ConnectionType::unknown : NetworkMonitor::ConnectionType::none;
}

} // namespace

SystemNetworkMonitor::SystemNetworkMonitor(QObject* parent)
    : NetworkMonitor(parent)
{
}

void SystemNetworkMonitor::startMonitoring()
{
    // instance() is null until a backend has loaded, so this has to succeed before the connections
    // below.
    if (!QNetworkInformation::loadDefaultBackend()) {
        AppLogger::general().info(u"No network information backend; assuming the network is reachable"_s);
        return;
    }
    const QNetworkInformation* information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &SystemNetworkMonitor::reportCurrentPath);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &SystemNetworkMonitor::reportCurrentPath);
    // The signals tell of later changes only, so the state at the start is read here.
    reportCurrentPath();
}

void SystemNetworkMonitor::reportCurrentPath()
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    const bool usable = isUsable(information->reachability());
    report(usable, typeOf(information->transportMedium(), usable));
}

} // namespace qm
