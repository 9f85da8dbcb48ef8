#pragma once

namespace qm {

// One coroutine suspended on something outside the program's own code (a
// timer, a transfer, the owner's password, a call to another process, work on
// another thread, news from another coroutine), counted for as long as it
// waits; see PendingWork, which ends them all. Main thread only. Move-only.
class PendingWait
{
public:
    PendingWait();
    PendingWait(PendingWait&& other) noexcept;
    PendingWait& operator=(PendingWait&& other) noexcept;
    PendingWait(const PendingWait&) = delete;
    PendingWait& operator=(const PendingWait&) = delete;
    ~PendingWait();

    // The waits pending now.
    [[nodiscard]] static int count();

private:
    bool m_counted = true;
};

} // namespace qm
