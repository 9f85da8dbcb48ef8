#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace qm {

struct CancelState;

// A shared request to stop a long piece of work. Copies share one state:
// whoever holds a copy can cancel, and everything registered on any copy hears
// it. A default-constructed token is a fresh one that nobody else holds, so
// "no cancellation" needs no special case.
//
// Cancellation is cooperative: network transfers and waits register a
// callback (the HTTP client aborts its reply, a cancellable sleep wakes up);
// other work checks `isCancelled()` between steps. Callbacks run on the thread
// that calls `cancel()`; register and cancel on the main thread.
class CancelToken
{
public:
    // Ends a callback's registration when it goes out of scope. Move-only.
    class Registration
    {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

        void release();

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<CancelState> state, quint64 id);

        std::weak_ptr<CancelState> m_state;
        quint64 m_id = 0;
    };

    CancelToken();
    // A fresh token whose work does not pause to send a request again: a
    // client that would wait out a rate limit hands its answer back at once,
    // for work that leaves such a request to a later pass.
    [[nodiscard]] static CancelToken withoutRetryWaits();

    // Marks the token cancelled and runs every registered callback once, in
    // the order registered. Later calls do nothing.
    void cancel();
    [[nodiscard]] bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;
    // False for a token made by `withoutRetryWaits`.
    [[nodiscard]] bool waitsToRetry() const;

    // Runs `callback` on cancellation while the registration lives; at once
    // when the token is already cancelled.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;
    // Cancels `follower` too on cancellation, while the registration lives:
    // a piece of work that stops when this token's work stops.
    [[nodiscard]] Registration forwardTo(CancelToken follower) const;

    friend bool operator==(const CancelToken& a, const CancelToken& b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<CancelState> m_state;
};

// A token cancelled when it goes: a member of an object whose own waits and
// requests end with it. Not copyable.
class OwnedCancelToken
{
public:
    OwnedCancelToken() = default;
    OwnedCancelToken(const OwnedCancelToken&) = delete;
    OwnedCancelToken& operator=(const OwnedCancelToken&) = delete;
    ~OwnedCancelToken() { m_token.cancel(); }

    [[nodiscard]] const CancelToken& token() const { return m_token; }

private:
    CancelToken m_token;
};

} // namespace qm
