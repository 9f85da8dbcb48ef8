#pragma once

#include <QString>

namespace qm {

// `text` with its first letter in upper case and the rest as it is.
[[nodiscard]] inline QString capitalisedFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace qm
