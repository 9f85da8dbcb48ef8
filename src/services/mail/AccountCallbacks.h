#pragma once

#include "models/EmailAccount.h"

#include <QString>

#include <functional>

namespace qm {

// Told of every account whose tokens changed during an operation (renewed by
// it, or newer ones found already renewed), right away and before the next
// request; the caller stores it.
using AccountUpdate = std::function<void(const EmailAccount&)>;

// Told of a long operation's progress: a fraction from 0 to 1 (it may go
// down between steps) and a status text for the user.
using FetchProgress = std::function<void(double fraction, const QString& status)>;

} // namespace qm
