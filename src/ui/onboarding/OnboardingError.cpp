#include "ui/onboarding/OnboardingError.h"

namespace qm {

using namespace Qt::StringLiterals;

OnboardingError::OnboardingError(Code code)
    : Error(u"OnboardingError"_s, int(code), description(code))
    , m_code(code)
{
}

QString OnboardingError::description(Code code)
{
    switch (code) {
    case Code::ollamaNotInstalled:
        return u"Ollama is not installed. Please install it first."_s;
    case Code::ollamaNotRunning:
        return u"Ollama is installed but not running. Please start Ollama and try again."_s;
    case Code::ollamaInstallationFailed:
        return u"Failed to install Ollama. Please try manually from "_s + QString::fromUtf16(downloadPage);
    case Code::modelDownloadFailed:
        return u"Failed to download AI model. Please check your internet connection."_s;
    case Code::accountConnectionFailed:
        return u"Failed to connect email account. Please try again."_s;
    }
    return {};
}

} // namespace qm
