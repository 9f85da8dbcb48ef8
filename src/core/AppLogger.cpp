#include "core/AppLogger.h"

namespace qm::AppLogger {

const Logger& auth()
{
    static const Logger logger("authentication");
    return logger;
}

const Logger& email()
{
    static const Logger logger("email");
    return logger;
}

const Logger& llm()
{
    static const Logger logger("llm");
    return logger;
}

const Logger& ui()
{
    static const Logger logger("ui");
    return logger;
}

const Logger& general()
{
    static const Logger logger("general");
    return logger;
}

const Logger& unsubscribe()
{
    static const Logger logger("unsubscribe");
    return logger;
}

} // namespace qm::AppLogger
