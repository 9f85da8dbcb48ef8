#pragma once

namespace qm::TestHost {

// Set once by the test harness before anything else runs. Services whose
// behaviour differs under the test host (the store kept in memory, message
// bodies stored as plain text) read it when their shared instance is created.
[[nodiscard]] bool isActive();
void activate();

} // namespace qm::TestHost
