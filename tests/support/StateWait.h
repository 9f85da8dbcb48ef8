#pragma once

namespace qm::test {

// How long a test waits, in milliseconds, for a state it needs that comes
// between events: a window shown, a popup open, a list made. A machine at a
// load of several times its cores takes many seconds for what an idle one
// does at once; a row that never gets there fails after this wait, saying
// what it waited for, well inside its test's limit.
inline constexpr int stateWait = 60'000;

} // namespace qm::test
