#include "models/EmailKey.h"

#include "models/RecordHash.h"

namespace qm {

size_t qHash(const EmailKey& key, size_t seed)
{
    return hashFields(seed, key.id, key.providerAccountId);
}

} // namespace qm
