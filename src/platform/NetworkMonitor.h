#pragma once

#include "core/EnumTable.h"

#include <QObject>

namespace qm {

// Whether the machine can reach the network, and over what. The one monitor
// of the program is started once, on the main thread; before its first
// report it counts as connected, of unknown kind.
//
// `pathReported` comes with every report, repeats included, so a follower
// that waits for "connected" also hears a report that changes nothing;
// the property signals come only with changes. Main thread only.
class NetworkMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(qm::NetworkMonitor::ConnectionType connectionType READ connectionType NOTIFY connectionTypeChanged)

public:
    // The interface that carries the path; raw texts in EnumTraits below.
    enum class ConnectionType { wifi, cellular, wired, unknown, none };
    Q_ENUM(ConnectionType)

    ~NetworkMonitor() override;

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] ConnectionType connectionType() const { return m_connectionType; }
    [[nodiscard]] bool isStarted() const { return m_started; }

    // Begins monitoring and logs "NetworkMonitor started"; later calls do nothing.
    void start();

Q_SIGNALS:
    void isConnectedChanged();
    void connectionTypeChanged();
    // One report of the path.
    void pathReported(bool isConnected);

protected:
    explicit NetworkMonitor(QObject* parent = nullptr);

    // Starts the source of reports, once.
    virtual void startMonitoring() = 0;
    // Takes one report: both values, logging a loss or a return of the network.
    void report(bool satisfied, ConnectionType type);

private:
    bool m_isConnected = true;
    ConnectionType m_connectionType = ConnectionType::unknown;
    bool m_started = false;
};

template <>
struct EnumTraits<NetworkMonitor::ConnectionType>
{
    using Type = NetworkMonitor::ConnectionType;
    static constexpr std::array entries{
        EnumEntry<Type>{Type::wifi, u"wifi"},   EnumEntry<Type>{Type::cellular, u"cellular"},
        EnumEntry<Type>{Type::wired, u"wired"}, EnumEntry<Type>{Type::unknown, u"unknown"},
        EnumEntry<Type>{Type::none, u"none"},
    };
};

} // namespace qm
