#pragma once

#include "platform/CancelToken.h"

#include <memory>

namespace qm {

// The runs that write to the store, the settings or the mailboxes while they
// go on: background passes and their categorisation, write-back retries,
// re-categorisation and bulk runs. A restore holds them: each run under way
// is told to stop (its token is cancelled) and counts until it has ended,
// and a run that starts while they are held is stopped from its start, so
// that nothing those runs decided reaches the restored store. Holds nest.
// Main thread only.
class WritingRuns
{
    struct State;

public:
    // One run, counted while it lives. Move-only; may outlive its WritingRuns.
    class Run
    {
    public:
        Run(Run&& other) noexcept = default;
        Run& operator=(Run&& other) = delete;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run();

        // Cancelled when a hold begins; already cancelled for a run that
        // started held.
        [[nodiscard]] const CancelToken& token() const { return m_token; }
        [[nodiscard]] bool isStopped() const { return m_token.isCancelled(); }

    private:
        friend class WritingRuns;
        explicit Run(std::shared_ptr<State> state);

        std::shared_ptr<State> m_state;
        CancelToken m_token;
        CancelToken::Registration m_stopping;
    };

    WritingRuns();

    [[nodiscard]] Run start();
    void hold();
    // Ends one hold; runs start freely again once every hold has ended.
    void release();
    [[nodiscard]] bool isHeld() const;
    // The runs alive now, stopped or not.
    [[nodiscard]] int running() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qm
