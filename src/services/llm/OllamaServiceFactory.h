#pragma once

#include <functional>

namespace qm {

class OllamaService;

// Builds a client for the server and model the settings name at the moment of
// the call, so a change in the settings reaches the next request.
using OllamaServiceFactory = std::function<OllamaService()>;

} // namespace qm
