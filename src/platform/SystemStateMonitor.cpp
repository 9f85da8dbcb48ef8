/*
 * Reads power, CPU, memory and process state from Linux's sys and proc text files below a given
 * root, and decides from them whether background work may run. Two methods weigh these readings
 * and the network flag against the caller's limits: one returns the first reason that blocks, the
 * other a plain yes or no. Files are read anew on each call; what carries over between calls is
 * the pair of CPU baselines, since load is a difference between two counter readings.
 */
#include "platform/SystemStateMonitor.h"

#include "core/AppLogger.h"
#include "platform/NetworkMonitor.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // These files end in a newline, which would defeat exact comparisons such as the one with
    // "Mains".
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<qint64> readNumber(const QString& path)
{
    const auto text = readText(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The battery's charge in percent from its own reading, else from the
// energy or charge counters; none when the full value is missing or 0.
std::optional<int> batteryPercent(const QString& supply)
{
    if (const auto capacity = readNumber(supply + u"/capacity"_s))
        return int(*capacity);
    for (const QString& kind : {u"energy"_s, u"charge"_s}) {
        const auto now = readNumber(supply + u'/' + kind + u"_now"_s);
        const auto full = readNumber(supply + u'/' + kind + u"_full"_s);
        // Multiplying first keeps the integer division from giving 0: 30000 now of 60000 full is
        // 3000000 / 60000 = 50. If either number of the energy pair is missing, the charge pair is
        // tried.
        if (now && full && *full >= 1)
            return int(*now * 100 / *full);
    }
    return std::nullopt;
}

// "MemTotal:       16318412 kB" → 16318412.
std::optional<qint64> meminfoKilobytes(const QString& text, QStringView key)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        // The key must be followed directly by a colon, so a longer name that merely begins with
        // it does not match. The size check keeps the index in range.
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != u':')
            continue;
        const auto fields = line.mid(key.size() + 1).trimmed().split(u' ', Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 value = fields.isEmpty() ? 0 : fields.first().toLongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

double SystemStateMonitor::MemoryInfo::usePercent() const
{
    if (totalMB <= 0)
        return 0;
    // With 16000 MB in total and 4000 available this gives (1 - 0.25) * 100 = 75.
    return (1.0 - double(availableMB) / double(totalMB)) * 100.0;
}

// The first CPU reading is taken here, as the candidate for a later baseline. It uses m_root and
// m_clock, so the class must declare both before m_nextBaseline: members are initialised in
// declaration order.
SystemStateMonitor::SystemStateMonitor(NetworkMonitor& network, QString root, Clock clock)
    : m_network(network)
    , m_root(std::move(root))
    , m_clock(std::move(clock))
    , m_nextBaseline(takeCpuReading())
{
}

QString SystemStateMonitor::path(const QString& relative) const
{
    return QDir(m_root).filePath(relative);
}

bool SystemStateMonitor::isNetworkAvailable() const
{
    return m_network.isConnected();
}

std::optional<SyncBlockReason> SystemStateMonitor::getSyncBlockReason(const std::optional<QString>& ollamaURL,
                                                                      const Limits& limits)
{
    using Kind = SyncBlockReason::Kind;
    // All readings are taken before the first check, so the CPU baselines keep advancing even
    // while the network or the battery blocks. The order of the checks decides which reason is
    // returned when several apply.
    const BatteryInfo battery = getBatteryInfo();
    const double load = getSystemCpuUsage();
    const double memoryUse = getMemoryInfo().usePercent();
    const bool usesLocalOllama = ollamaURL && isOnThisMachine(*ollamaURL);
    const bool ollamaRunning = usesLocalOllama && isProcessRunning(u"ollama"_s);
    const Logger& log = AppLogger::general();

    if (!isNetworkAvailable()) {
        log.debug(u"Background sync blocked: no network connection"_s);
        return SyncBlockReason{Kind::noNetwork, 0};
    }
    if (!battery.isPluggedIn && battery.batteryPercent < limits.minBatteryPercent) {
        log.debug(u"Background sync blocked: battery too low (%1%)"_s, battery.batteryPercent);
        return SyncBlockReason{Kind::batteryLow, double(battery.batteryPercent)};
    }
    if (load > limits.maxCpuPercent) {
        log.debug(u"Background sync blocked: system CPU too high (%1%)"_s, load);
        return SyncBlockReason{Kind::cpuHigh, load};
    }
    if (memoryUse > limits.maxMemoryPercent) {
        // The limit is compared with the exact value, but the whole percent is reported: 80.6
        // against a limit of 80 blocks with a reading of 80.
        const int truncated = int(memoryUse);
        log.debug(u"Background sync blocked: memory usage too high (%1%)"_s, truncated);
        return SyncBlockReason{Kind::memoryHigh, double(truncated)};
    }
    if (usesLocalOllama && limits.checkOllamaAvailability && !ollamaRunning) {
        log.debug(u"Background sync blocked: Ollama not running"_s);
        return SyncBlockReason{Kind::ollamaNotRunning, 0};
    }
    return std::nullopt;
}

bool SystemStateMonitor::shouldAllowLightweightNetworkOperation(const Limits& limits)
{
    if (!isNetworkAvailable())
        return false;
    const BatteryInfo battery = getBatteryInfo();
    const double load = getSystemCpuUsage();
    const double memoryUse = getMemoryInfo().usePercent();
    const bool powerOk = battery.isPluggedIn || battery.batteryPercent >= limits.minBatteryPercent;
    // A value equal to its limit passes, as it does in getSyncBlockReason. Ollama plays no part
    // here, and without a network no CPU reading is taken.
    return powerOk && load <= limits.maxCpuPercent && memoryUse <= limits.maxMemoryPercent;
}

SystemStateMonitor::BatteryInfo SystemStateMonitor::getBatteryInfo() const
{
    const QDir supplies(path(u"sys/class/power_supply"_s));
    const QStringList names = supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    BatteryInfo info;
    bool anyMains = false;
    bool mainsOnline = false;
    bool anyBattery = false;
    bool batteryCharging = false;
    for (const QString& name : names) {
        const QString supply = supplies.filePath(name);
        const QString type = readText(supply + u"/type"_s).value_or(QString());
        if (type == u"Mains") {
            anyMains = true;
            mainsOnline = mainsOnline || readNumber(supply + u"/online"_s).value_or(0) == 1;
        } else if (type == u"Battery") {
            anyBattery = true;
            const auto status = readText(supply + u"/status"_s);
            // Any readable status but "Discharging" counts as external power, so a battery that is
            // "Full" or "Not charging" does too.
            batteryCharging = batteryCharging || (status && *status != u"Discharging");
            if (const auto percent = batteryPercent(supply))
                info.batteryPercent = *percent;
        }
    }
    // With neither mains nor battery listed, as on many desktops, isPluggedIn keeps its default.
    if (anyMains || anyBattery)
        info.isPluggedIn = mainsOnline || batteryCharging;
    return info;
}

std::optional<SystemStateMonitor::CpuTicks> SystemStateMonitor::readCpuTicks() const
{
    const auto text = readText(path(u"proc/stat"_s));
    if (!text)
        return std::nullopt;
    const QString firstLine = text->section(u'\n', 0, 0);
    const QStringList fields = firstLine.split(u' ', Qt::SkipEmptyParts);
    // The first line sums all processors. Five fields are the label and the counters up to idle,
    // the least the calculation needs.
    if (fields.size() < 5 || fields.first() != u"cpu")
        return std::nullopt;
    CpuTicks ticks;
    quint64 idle = 0;
    // user nice system idle iowait irq softirq steal; guest time is already
    // counted in user and nice.
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        const quint64 value = fields[i].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        ticks.total += value;
        // Idle and iowait both count as not busy: "cpu 100 0 50 800 50" gives a total of 1000, 850
        // idle and 150 busy.
        if (i == 4 || i == 5)
            idle += value;
    }
    ticks.busy = ticks.total - idle;
    return ticks;
}

std::optional<SystemStateMonitor::CpuReading> SystemStateMonitor::takeCpuReading() const
{
    const auto ticks = readCpuTicks();
    if (!ticks)
        return std::nullopt;
    return CpuReading{*ticks, m_clock.now()};
}

bool SystemStateMonitor::isIntervalOld(const CpuReading& reading, const QDateTime& now)
{
    return reading.at.msecsTo(now) >= std::chrono::milliseconds(loadInterval).count();
}

// Measures load since m_baseline while m_nextBaseline ages to replace it. With an interval L and
// readings at 0, L and 1.5 L, the call at L promotes the reading from 0 and stores its own as the
// next; the call at 1.5 L still measures from 0. Frequent calls therefore do not shrink the span
// to a meaninglessly short one.
double SystemStateMonitor::getSystemCpuUsage()
{
    const auto now = takeCpuReading();
    if (!now)
        return 0;
    // A clock set back leaves readings in the future; they would never age.
    if (m_baseline && m_baseline->at > now->at)
        m_baseline.reset();
    if (m_nextBaseline && m_nextBaseline->at > now->at)
        m_nextBaseline.reset();
    // The exchange empties m_nextBaseline, so the step below refills it with the current reading.
    // Promotion has to come first.
    if (m_nextBaseline && isIntervalOld(*m_nextBaseline, now->at))
        m_baseline = std::exchange(m_nextBaseline, std::nullopt);
    if (!m_nextBaseline)
        m_nextBaseline = now;
    // Without a baseline yet, the counters since boot are the only span
    // long enough to mean anything.
    const CpuTicks since = m_baseline ? m_baseline->ticks : CpuTicks{};
    // Counters that stood still would divide by zero, and ones that went back would wrap around in
    // the unsigned subtraction.
    if (now->ticks.total <= since.total || now->ticks.busy < since.busy)
        return 0;
    const double busy = double(now->ticks.busy - since.busy);
    const double total = double(now->ticks.total - since.total);
    // From 150 busy of 1000 to 250 busy of 1200 is 100 / 200, so 50 percent.
    return busy / total * 100.0;
}

SystemStateMonitor::MemoryInfo SystemStateMonitor::getMemoryInfo() const
{
    const auto text = readText(path(u"proc/meminfo"_s));
    if (!text)
        return {};
    const auto total = meminfoKilobytes(*text, u"MemTotal");
    const auto available = meminfoKilobytes(*text, u"MemAvailable");
    if (!total || !available || *total <= 0)
        return {};
    // Kilobytes become whole megabytes, rounded down: 16318412 / 1024 gives 15935.
    return {*total / 1024, *available / 1024};
}

bool SystemStateMonitor::isOnThisMachine(const QString& url)
{
    // fromUserInput also takes an address without a scheme, such as localhost:8080. Text that
    // yields no host counts as this machine.
    const QString host = QUrl::fromUserInput(url.trimmed()).host();
    if (host.isEmpty() || host == u"localhost")
        return true;
    // Names are not looked up: any host name other than localhost gives a null address here and
    // counts as another machine.
    const QHostAddress address(host);
    return address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

bool SystemStateMonitor::isProcessRunning(const QString& name) const
{
    const QString wanted = name.toLower();
    const QDir proc(path(u"proc"_s));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // Processes are the entries of proc with numeric names; the others are skipped.
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const auto comm = readText(proc.filePath(entry + u"/comm"_s));
        // A process may end between the listing and this read, which then gives none and is passed
        // over. The match is on part of the name, ignoring case.
        if (comm && comm->toLower().contains(wanted))
            return true;
    }
    return false;
}

} // namespace qm
