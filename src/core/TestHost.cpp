#include "core/TestHost.h"

#include <atomic>

namespace qm::TestHost {

namespace {

std::atomic_bool active{false};

} // namespace

bool isActive()
{
    return active.load();
}

void activate()
{
    active.store(true);
}

} // namespace qm::TestHost
