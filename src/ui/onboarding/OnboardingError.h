#pragma once

#include "core/Error.h"

namespace qm {

// What went wrong during the first run's model set-up.
class OnboardingError : public Error
{
public:
    enum class Code {
        ollamaNotInstalled = 1,
        ollamaNotRunning,
        ollamaInstallationFailed,
        modelDownloadFailed,
        accountConnectionFailed
    };

    // Where a user gets the local model server for Linux.
    static constexpr auto downloadPage = u"https://ollama.com/download/linux";

    explicit OnboardingError(Code code);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] static QString description(Code code);

private:
    Code m_code;
};

} // namespace qm
