#pragma once

#include "platform/NetworkMonitor.h"

namespace qm {

// The monitor over the desktop's own network information (NetworkManager or
// GLib, whichever backend Qt finds). Online and site-local reachability count
// as connected. Where no backend loads (a build machine, a container), and
// while a backend cannot tell, the program stays connected: lacking news is
// no reason to stop trying the network.
class SystemNetworkMonitor : public NetworkMonitor
{
    Q_OBJECT

public:
    explicit SystemNetworkMonitor(QObject* parent = nullptr);

protected:
    void startMonitoring() override;

private:
    void reportCurrentPath();
};

} // namespace qm
