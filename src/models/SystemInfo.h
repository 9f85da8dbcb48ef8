#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Facts about the machine the program runs on, taken once per request.
struct SystemInfo
{
    // The least memory and free disk space a local model is set up with.
    static constexpr quint64 minimumRAM = 8'000'000'000ULL;
    static constexpr quint64 minimumDisk = 5'000'000'000ULL;

    // Bytes of physical memory.
    quint64 totalRAM = 0;
    // Bytes in free pages only; 0 when the statistics cannot be read.
    quint64 freeRAM = 0;
    // Free bytes of the file system holding the home folder; 0 when unknown.
    quint64 freeDiskSpace = 0;
    // The operating system's name and version as it presents itself; only shown.
    QString osVersion;
    // The `ollama` command is on the search path, or the configured server answers.
    bool isOllamaInstalled = false;
    // The configured server's models (name and tag), in its order.
    QStringList installedModels;

    // "Not Installed", "Installed (No models)", "Running (1 model)" or
    // "Running (<n> models)".
    [[nodiscard]] QString ollamaStatus() const;
    // One message per unmet minimum (memory, then disk); empty when all are met.
    [[nodiscard]] QStringList readinessIssues() const;

    static constexpr QStringView unknown = u"Unknown";

    // The program's version and build, `unknown` when the build names none.
    [[nodiscard]] static QString appVersion();
    [[nodiscard]] static QString buildNumber();

    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

} // namespace qm
