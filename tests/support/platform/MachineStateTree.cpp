#include "platform/MachineStateTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm::test {

MachineStateTree::MachineStateTree()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("sys/class/power_supply"));
    setMeminfo(16777216, 12582912);
    setCpuTicks(1000, 500, 100000);
    addProcess(1, QStringLiteral("systemd"));
}

void MachineStateTree::write(const QString& relative, const QString& text)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("MachineStateTree: cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}

void MachineStateTree::addSupply(const QString& name, const QString& type)
{
    setSupplyValue(name, QStringLiteral("type"), type);
}

void MachineStateTree::setSupplyValue(const QString& name, const QString& attribute, const QString& value)
{
    write(QStringLiteral("sys/class/power_supply/%1/%2").arg(name, attribute), value + u'\n');
}

void MachineStateTree::setMeminfo(qint64 totalKb, qint64 availableKb)
{
    write(QStringLiteral("proc/meminfo"), QStringLiteral("MemTotal:       %1 kB\nMemFree:          123456 kB\n"
                                                         "MemAvailable:   %2 kB\nBuffers:          1024 kB\n")
                                              .arg(totalKb)
                                              .arg(availableKb));
}

void MachineStateTree::removeFile(const QString& relative)
{
    QFile::remove(m_dir.filePath(relative));
}

void MachineStateTree::setCpuTicks(quint64 user, quint64 system, quint64 idle)
{
    write(QStringLiteral("proc/stat"), QStringLiteral("cpu  %1 0 %2 %3 0 0 0 0 0 0\ncpu0 %1 0 %2 %3 0 0 0 0 0 0\n"
                                                      "intr 12345\nctxt 678\n")
                                           .arg(user)
                                           .arg(system)
                                           .arg(idle));
}

void MachineStateTree::addProcess(int pid, const QString& name)
{
    write(QStringLiteral("proc/%1/comm").arg(pid), name + u'\n');
}

} // namespace qm::test
