#include "core/PendingWait.h"

#include <utility>

namespace qm {

namespace {

int pendingWaits = 0;

} // namespace

PendingWait::PendingWait()
{
    ++pendingWaits;
}

PendingWait::PendingWait(PendingWait&& other) noexcept
    : m_counted(std::exchange(other.m_counted, false))
{
}

PendingWait& PendingWait::operator=(PendingWait&& other) noexcept
{
    if (this != &other) {
        if (m_counted)
            --pendingWaits;
        m_counted = std::exchange(other.m_counted, false);
    }
    return *this;
}

PendingWait::~PendingWait()
{
    if (m_counted)
        --pendingWaits;
}

int PendingWait::count()
{
    return pendingWaits;
}

} // namespace qm
