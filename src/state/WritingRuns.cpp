/*
 * Counts live runs and stops them through one shared token that each run's own token follows; the
 * count and holds sit in a state the runs co-own, so it outlives the WritingRuns object.
 */
#include "state/WritingRuns.h"

namespace qm {

struct WritingRuns::State
{
    int running = 0;
    int holds = 0;
    // Cancelled while held; a fresh one once the holds have ended.
    CancelToken stop;
};

WritingRuns::Run::Run(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
    ++m_state->running;
    m_stopping = m_state->stop.forwardTo(m_token);
}

WritingRuns::Run::~Run()
{
    // A moved-from run has lost its state, so each run is counted down once.
    if (m_state)
        --m_state->running;
}

WritingRuns::WritingRuns()
    : m_state(std::make_shared<State>())
{
}

WritingRuns::Run WritingRuns::start()
{
    return Run(m_state);
}

void WritingRuns::hold()
{
    if (m_state->holds++ == 0)
        m_state->stop.cancel();
}

void WritingRuns::release()
{
    if (m_state->holds > 0 && --m_state->holds == 0)
        m_state->stop = CancelToken();
}

bool WritingRuns::isHeld() const
{
    return m_state->holds > 0;
}

int WritingRuns::running() const
{
    return m_state->running;
}

} // namespace qm
