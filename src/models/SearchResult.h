#pragma once

#include "models/Email.h"

#include <QUuid>

namespace qm {

// One hit of a natural-language search: a copy of the message as it stood in
// the searched list and the score the model gave it. Each hit has its own
// id, also two hits for one message.
struct SearchResult
{
    QUuid id;
    Email email;
    // As the model wrote it, not clamped.
    double relevanceScore = 0.0;
};

} // namespace qm
