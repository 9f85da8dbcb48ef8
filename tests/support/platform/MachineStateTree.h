#pragma once

#include <QString>
#include <QTemporaryDir>

namespace qm::test {

// A fake root for the machine-state probes: the kernel files they read
// (power supplies, /proc/meminfo, /proc/stat, /proc/<pid>/comm) in a
// temporary folder. It starts as a calm desktop: no power supply, a quarter
// of 16 GiB in use, an idle processor, no Ollama.
class MachineStateTree
{
public:
    MachineStateTree();

    [[nodiscard]] QString root() const { return m_dir.path(); }

    void addSupply(const QString& name, const QString& type);
    // Writes one attribute file of a supply ("status", "capacity", ...).
    void setSupplyValue(const QString& name, const QString& attribute, const QString& value);
    void setMeminfo(qint64 totalKb, qint64 availableKb);
    void removeFile(const QString& relative);
    // The aggregate "cpu" line: user, system and idle ticks since boot.
    void setCpuTicks(quint64 user, quint64 system, quint64 idle);
    void addProcess(int pid, const QString& name);

private:
    void write(const QString& relative, const QString& text);

    QTemporaryDir m_dir;
};

} // namespace qm::test
