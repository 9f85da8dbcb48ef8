#pragma once

#include "core/EnumTable.h"

namespace qm {

// The mail service an account lives at. The raw text is at once the display
// text, the stored form and the JSON form.
enum class EmailProvider { office365, gmail };

template <>
struct EnumTraits<EmailProvider>
{
    static constexpr std::array entries{
        EnumEntry<EmailProvider>{EmailProvider::office365, u"Office 365"},
        EnumEntry<EmailProvider>{EmailProvider::gmail, u"Gmail"},
    };
};

} // namespace qm
