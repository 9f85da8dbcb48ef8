#pragma once

#include "core/EnumTable.h"

namespace qm {

// What the mail service said a message's body is: HTML to be rendered or
// turned into text, or plain text to be shown as written. The raw text is
// the stored form and the JSON form.
enum class BodyFormat { html, plain };

template <>
struct EnumTraits<BodyFormat>
{
    static constexpr std::array entries{
        EnumEntry<BodyFormat>{BodyFormat::html, u"html"},
        EnumEntry<BodyFormat>{BodyFormat::plain, u"plain"},
    };
};

} // namespace qm
