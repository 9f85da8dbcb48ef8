#include "services/llm/SystemInfoSource.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Error.h"
#include "services/llm/OllamaService.h"

#include <QStandardPaths>

namespace qm {

using namespace Qt::StringLiterals;

SystemInfoSource::SystemInfoSource(HttpClient& http, std::function<QString()> ollamaBaseURL, MachineProbe probe)
    : m_http(http)
    , m_ollamaBaseURL(std::move(ollamaBaseURL))
    , m_probe(std::move(probe))
{
}

QCoro::Task<SystemInfo> SystemInfoSource::current() const
{
    const MachineProbe probe = m_probe;
    MachineFacts facts;
    try {
        facts = co_await runInBackground(probe);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Reading the machine facts failed: %1"_s, errorDescription(error));
    }

    SystemInfo info;
    info.totalRAM = facts.totalRAM;
    info.freeRAM = facts.freeRAM;
    info.freeDiskSpace = facts.freeDiskSpace;
    info.osVersion = facts.osVersion;

    const OllamaService server(m_http, m_ollamaBaseURL(), QString::fromUtf16(OllamaService::defaultModel),
                               OllamaService::Options{.requestTimeout = serverTimeout});
    bool answered = false;
    try {
        const QList<OllamaService::InstalledModel> models = co_await server.listModels();
        answered = true;
        for (const OllamaService::InstalledModel& model : models)
            info.installedModels.append(model.name);
    } catch (const std::exception&) {
        // A server that does not answer has no models to list.
    }
    info.isOllamaInstalled = answered || !QStandardPaths::findExecutable(u"ollama"_s).isEmpty();
    co_return info;
}

} // namespace qm
