#include "platform/CancelToken.h"

#include "platform/CancellationError.h"

#include <atomic>
#include <map>

namespace qm {

struct CancelState
{
    std::atomic_bool cancelled{false};
    std::map<quint64, std::function<void()>> callbacks;
    quint64 nextId = 1;
    bool waitsToRetry = true;
};

CancelToken::Registration::Registration(std::weak_ptr<CancelState> state, quint64 id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration()
{
    release();
}

void CancelToken::Registration::release()
{
    if (const auto state = m_state.lock(); state && m_id != 0)
        state->callbacks.erase(m_id);
    m_state.reset();
    m_id = 0;
}

CancelToken::CancelToken()
    : m_state(std::make_shared<CancelState>())
{
}

CancelToken CancelToken::withoutRetryWaits()
{
    CancelToken token;
    token.m_state->waitsToRetry = false;
    return token;
}

void CancelToken::cancel()
{
    if (m_state->cancelled.exchange(true))
        return;
    // One at a time: a callback may end other registrations (or its own work
    // may finish and drop them), and those must not run afterwards.
    while (!m_state->callbacks.empty()) {
        auto first = m_state->callbacks.begin();
        const std::function<void()> callback = std::move(first->second);
        m_state->callbacks.erase(first);
        callback();
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

bool CancelToken::waitsToRetry() const
{
    return m_state->waitsToRetry;
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const
{
    if (isCancelled()) {
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return Registration(m_state, id);
}

CancelToken::Registration CancelToken::forwardTo(CancelToken follower) const
{
    return onCancel([follower]() mutable { follower.cancel(); });
}

} // namespace qm
