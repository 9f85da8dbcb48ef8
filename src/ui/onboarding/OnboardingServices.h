#pragma once

#include "core/Clock.h"
#include "platform/WebAuthSession.h"

namespace qm {

class HttpClient;
class Preferences;
class SettingsStore;
class SystemInfoSource;

// What an onboarding view-model works with; each must outlive it.
struct OnboardingServices
{
    SystemInfoSource& systemInfo;
    // The configured Ollama server, and where a chosen local model goes.
    Preferences& preferences;
    // Where completion is recorded.
    SettingsStore& settings;
    HttpClient& http;
    WebAuthSession::BrowserOpener browser;
    Clock clock;
};

} // namespace qm
