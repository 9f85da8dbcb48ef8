#include "platform/CancellationError.h"

#include "platform/NetworkError.h"
#include "platform/WebAuthSessionError.h"

namespace qm {

CancellationError::CancellationError()
    : Error(QStringLiteral("CancellationError"), 1, QStringLiteral("The operation was cancelled."))
{
}

bool isCancellation(const std::exception& error)
{
    if (dynamic_cast<const CancellationError*>(&error) || dynamic_cast<const WebAuthSessionError*>(&error))
        return true;
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    return network && network->code() == NetworkError::Code::cancelled;
}

void rethrowCancellation(const std::exception_ptr& failure)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
    } catch (...) {
    }
}

} // namespace qm
