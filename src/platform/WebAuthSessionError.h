#pragma once

#include "core/Error.h"

namespace qm {

// How a browser sign-in ends without a callback.
class WebAuthSessionError : public Error
{
public:
    static constexpr auto errorDomain = u"WebAuthSessionError";

    enum class Code {
        // The user stopped waiting for the browser.
        canceledLogin = 1,
    };

    explicit WebAuthSessionError(Code code);

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
