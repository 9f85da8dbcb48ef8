#include "services/mail/AccountTurns.h"

#include <QCoroFuture>

namespace qm {

AccountTurns::Turn::Turn(std::shared_ptr<QPromise<void>> done)
    : m_done(std::move(done))
{
}

AccountTurns::Turn& AccountTurns::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        release();
        m_done = std::move(other.m_done);
    }
    return *this;
}

AccountTurns::Turn::~Turn()
{
    release();
}

void AccountTurns::Turn::release()
{
    if (m_done)
        m_done->finish();
    m_done.reset();
}

QCoro::Task<AccountTurns::Turn> AccountTurns::wait(QUuid accountId) const
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> before = m_state->last.value(accountId);
    m_state->last.insert(accountId, done->future());
    // Released however this ends, so that no later turn waits for good.
    Turn turn(std::move(done));
    if (before.isValid() && !before.isFinished())
        co_await before;
    co_return turn;
}

} // namespace qm
