#include "platform/MachineProbe.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QSysInfo>

namespace qm {

namespace {

constexpr quint64 kilobyte = 1024;

// The kB figure of the line "<key>: <n> kB", or 0.
quint64 meminfoValue(const QByteArray& meminfo, const QByteArray& key)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon) != key)
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = fields.value(0).toULongLong(&ok);
        return ok ? value * kilobyte : 0;
    }
    return 0;
}

} // namespace

void MachineFacts::readMeminfo(const QByteArray& meminfo)
{
    totalRAM = meminfoValue(meminfo, "MemTotal");
    freeRAM = meminfoValue(meminfo, "MemFree");
}

MachineProbe systemMachineProbe()
{
    return [] {
        MachineFacts facts;
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        if (meminfo.open(QIODevice::ReadOnly))
            facts.readMeminfo(meminfo.readAll());
        const QStorageInfo home(QDir::homePath());
        facts.freeDiskSpace = home.isValid() ? quint64(std::max<qint64>(home.bytesFree(), 0)) : 0;
        facts.osVersion = QSysInfo::prettyProductName();
        return facts;
    };
}

} // namespace qm
