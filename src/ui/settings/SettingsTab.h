#pragma once

#include "core/EnumTable.h"

namespace qm {

// The pages of the settings window, in tab order. The raw text is what the
// settings store keeps for the tab shown last.
enum class SettingsTab { accounts, categories, llm, backgroundSync, data, backups, security, diagnostics };

template <>
struct EnumTraits<SettingsTab>
{
    static constexpr std::array entries{
        EnumEntry<SettingsTab>{SettingsTab::accounts, u"accounts"},
        EnumEntry<SettingsTab>{SettingsTab::categories, u"categories"},
        EnumEntry<SettingsTab>{SettingsTab::llm, u"llm"},
        EnumEntry<SettingsTab>{SettingsTab::backgroundSync, u"backgroundSync"},
        EnumEntry<SettingsTab>{SettingsTab::data, u"data"},
        EnumEntry<SettingsTab>{SettingsTab::backups, u"backups"},
        EnumEntry<SettingsTab>{SettingsTab::security, u"security"},
        EnumEntry<SettingsTab>{SettingsTab::diagnostics, u"diagnostics"},
    };
};

} // namespace qm
