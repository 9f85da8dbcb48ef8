#pragma once

#include "models/SystemInfo.h"
#include "platform/MachineProbe.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace qm {

class HttpClient;

// Gathers the machine facts of a system check: memory and disk through the
// probe (off the main thread), and the local model server, which counts as
// installed when the `ollama` command is on the search path or the
// configured server answers its model list. The models are those of that
// answer. Starts no child process. Main thread; `http` must outlive it.
class SystemInfoSource
{
public:
    // How long the configured server has to answer.
    static constexpr std::chrono::seconds serverTimeout{5};

    // `ollamaBaseURL` gives the configured server's address at each check.
    SystemInfoSource(HttpClient& http, std::function<QString()> ollamaBaseURL,
                     MachineProbe probe = systemMachineProbe());

    // Never throws: a fact that cannot be read falls back to its empty value.
    [[nodiscard]] QCoro::Task<SystemInfo> current() const;

private:
    HttpClient& m_http;
    std::function<QString()> m_ollamaBaseURL;
    MachineProbe m_probe;
};

} // namespace qm
