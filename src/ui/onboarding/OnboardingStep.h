#pragma once

namespace qm {

// The pages of the first run, in order.
enum class OnboardingStep { welcome, systemCheck, llmSetup, accountSetup, complete };

} // namespace qm
