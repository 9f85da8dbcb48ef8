#include "ui/emaillist/EmailCardHost.h"

namespace qm {

EmailCardHost::~EmailCardHost() = default;

} // namespace qm
