#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace qm {

// The memory, disk and system facts the kernel and the file system give.
struct MachineFacts
{
    quint64 totalRAM = 0;
    quint64 freeRAM = 0;
    quint64 freeDiskSpace = 0;
    QString osVersion;

    // "MemTotal" and "MemFree" of a /proc/meminfo text (kB, as the kernel
    // writes them); a missing or unreadable line gives 0.
    void readMeminfo(const QByteArray& meminfo);

    friend bool operator==(const MachineFacts&, const MachineFacts&) = default;
};

// Where machine facts come from; tests give fixed ones. Called off the main thread.
using MachineProbe = std::function<MachineFacts()>;

// /proc/meminfo, the home folder's file system and the system's pretty name.
[[nodiscard]] MachineProbe systemMachineProbe();

} // namespace qm
