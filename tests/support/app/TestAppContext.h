#pragma once

#include "ManualClock.h"
#include "TempAppFolder.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/FakeNetworkMonitor.h"
#include "fakes/FakeOllamaServer.h"
#include "security/FakeOwnerAuthenticator.h"

#include "app/AppContext.h"
#include "platform/MemoryKeychain.h"

#include <QTimeZone>

#include <memory>

namespace qm::test {

// The program's whole graph, built by the application context as the
// program builds it, over fakes: every remote service on its fake server
// (identity platforms and both user-info lookups on the identity fake), an
// in-memory keychain, the fake owner check, a network monitor the test
// drives, a browser that follows sign-in
// pages and hands the callback over as the desktop would, a clock that
// stands still, and the data and config folders in a private temporary
// folder. The test host flag is on, and the first run counts as done
// ("hasCompletedOnboarding").
class TestAppContext
{
public:
    static inline const QDateTime start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

    // `ownerAuthenticator` replaces the fake owner check when given.
    explicit TestAppContext(std::unique_ptr<OwnerAuthenticator> ownerAuthenticator = nullptr);
    ~TestAppContext();

    TestAppContext(const TestAppContext&) = delete;
    TestAppContext& operator=(const TestAppContext&) = delete;

    [[nodiscard]] AppContext& context() { return *m_context; }
    // The backends the context owns, for arranging and inspecting them.
    [[nodiscard]] MemoryKeychain& keychain() { return *m_keychain; }
    // The fake owner check; only when no other one was given.
    [[nodiscard]] FakeOwnerAuthenticator& ownerAuthenticator()
    {
        Q_ASSERT(m_ownerAuthenticator);
        return *m_ownerAuthenticator;
    }
    [[nodiscard]] FakeNetworkMonitor& networkMonitor() { return *m_networkMonitor; }
    [[nodiscard]] FakeBrowser& browser() { return *m_browser; }
    // "data" (the store and the log) and "config" (the preferences) inside it.
    [[nodiscard]] const TempAppFolder& folder() const { return m_folder; }
    [[nodiscard]] QString dataFolder() const;
    [[nodiscard]] QString configFolder() const;

    FakeIdentityServer identity;
    FakeGraphServer graph;
    FakeGmailServer gmail;
    FakeGeminiServer gemini;
    FakeOllamaServer ollama;
    ManualClock clock{start};

private:
    [[nodiscard]] Endpoints endpoints() const;

    TempAppFolder m_folder;
    MemoryKeychain* m_keychain = nullptr;
    FakeOwnerAuthenticator* m_ownerAuthenticator = nullptr;
    FakeNetworkMonitor* m_networkMonitor = nullptr;
    std::unique_ptr<AppContext> m_context;
    // Made after the context, whose router it feeds.
    std::unique_ptr<FakeBrowser> m_browser;
};

} // namespace qm::test
