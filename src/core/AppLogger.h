#pragma once

#include "core/Logger.h"

namespace qm {

// The program's six loggers. No other logger is created anywhere.
namespace AppLogger {

// Category "authentication": sign-in, tokens, the keychain, the master key and the lock.
[[nodiscard]] const Logger& auth();
// Category "email": provider fetch and mailbox actions, per-message categorisation steps.
[[nodiscard]] const Logger& email();
// Category "llm": language-model clients, pacing, quota, reply parsing, search.
[[nodiscard]] const Logger& llm();
// Category "ui": screens.
[[nodiscard]] const Logger& ui();
// Category "general": everything else.
[[nodiscard]] const Logger& general();
// Category "unsubscribe": newsletter unsubscribe.
[[nodiscard]] const Logger& unsubscribe();

} // namespace AppLogger

} // namespace qm
