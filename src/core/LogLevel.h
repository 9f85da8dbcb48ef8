#pragma once

#include "core/EnumTable.h"

#include <array>

namespace qm {

// Levels from least to most severe. There is no warning level: conditions the
// program warns about are written at `error`.
enum class LogLevel { debug, info, notice, error, fault };

template <>
struct EnumTraits<LogLevel>
{
    static constexpr std::array entries{
        EnumEntry<LogLevel>{LogLevel::debug, u"debug"},   EnumEntry<LogLevel>{LogLevel::info, u"info"},
        EnumEntry<LogLevel>{LogLevel::notice, u"notice"}, EnumEntry<LogLevel>{LogLevel::error, u"error"},
        EnumEntry<LogLevel>{LogLevel::fault, u"fault"},
    };
};

} // namespace qm
