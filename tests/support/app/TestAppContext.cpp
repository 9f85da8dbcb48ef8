#include "app/TestAppContext.h"

#include "platform/PendingWork.h"
#include "platform/SettingsStore.h"

namespace qm::test {

using namespace Qt::StringLiterals;

TestAppContext::TestAppContext(std::unique_ptr<OwnerAuthenticator> ownerAuthenticator)
{
    AppContext::Options options;
    options.endpoints = endpoints();
    auto keychain = std::make_unique<MemoryKeychain>();
    m_keychain = keychain.get();
    options.keychain = std::move(keychain);
    if (!ownerAuthenticator) {
        auto fake = std::make_unique<FakeOwnerAuthenticator>();
        m_ownerAuthenticator = fake.get();
        ownerAuthenticator = std::move(fake);
    }
    options.ownerAuthenticator = std::move(ownerAuthenticator);
    auto monitor = std::make_unique<FakeNetworkMonitor>();
    m_networkMonitor = monitor.get();
    options.networkMonitor = std::move(monitor);
    options.dataFolder = dataFolder();
    options.configFolder = configFolder();
    options.isTestHost = true;
    // The browser follows the router the context is about to build.
    options.browser = [this](const QUrl& url) { return m_browser->opener()(url); };
    // No file manager opens from a test.
    options.fileRevealer = [](const QString&) {};
    options.clock = clock.clock();
    m_context = std::make_unique<AppContext>(std::move(options));
    // A profile past its first run: the main window opens on its tabs, not
    // on the onboarding window.
    m_context->settings().setBool(u"hasCompletedOnboarding"_s, true);
    m_browser = std::make_unique<FakeBrowser>(m_context->authCallbackRouter());
}

// What the context still waits for ends while all of it exists.
TestAppContext::~TestAppContext()
{
    PendingWork::finishAll();
}

QString TestAppContext::dataFolder() const
{
    return m_folder.path() + u"/data"_s;
}

QString TestAppContext::configFolder() const
{
    return m_folder.path() + u"/config"_s;
}

Endpoints TestAppContext::endpoints() const
{
    Endpoints endpoints = identity.endpoints();
    endpoints.graph = graph.endpoints().graph;
    endpoints.gmail = gmail.endpoints().gmail;
    endpoints.gemini = gemini.endpoint();
    endpoints.ollama = QUrl(ollama.baseURL());
    return endpoints;
}

} // namespace qm::test
