#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QUuid>

#include <memory>

namespace qm {

// Lets the work of one account on a kept list of names (listing the
// mailbox's names, making a missing one) run one at a time, in the order
// asked, while other accounts go on. Writes started together, as a bulk
// recategorisation starts them, then list and make a name once: each after
// the first finds it in the list the first kept. Main thread only.
class AccountTurns
{
public:
    // Holds the account's turn until it is destroyed.
    class Turn
    {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<QPromise<void>> done);
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        void release();

        std::shared_ptr<QPromise<void>> m_done;
    };

    // Completes once every turn of the account asked for before has ended.
    [[nodiscard]] QCoro::Task<Turn> wait(QUuid accountId) const;

private:
    struct State
    {
        // The end of each account's last turn.
        QHash<QUuid, QFuture<void>> last;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qm
