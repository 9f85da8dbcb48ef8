#pragma once

#include "platform/Sleeper.h"

#include <QList>

#include <chrono>
#include <memory>

namespace qm::test {

// A Sleeper whose waits last until the test ends them: each wait is recorded
// and stays pending until `release` (or a cancellation of its token or the
// program's end, which ends it with CancellationError as the real one does).
// Released waits resume on the next turn of the event loop.
class SteppingSleeper
{
public:
    SteppingSleeper();

    [[nodiscard]] Sleeper sleeper() const;
    // Every wait asked for so far, in order.
    [[nodiscard]] QList<std::chrono::milliseconds> waits() const;
    [[nodiscard]] QList<std::chrono::milliseconds> pending() const;
    // Ends the oldest pending wait of that length; false when there is none.
    bool release(std::chrono::milliseconds duration);

    // What the waits share; its parts live in the source.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
