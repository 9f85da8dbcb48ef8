#include "models/BackupMetadata.h"

#include "models/RecordHash.h"

namespace qm {

size_t qHash(const BackupMetadata& b, size_t seed)
{
    return hashFields(seed, b.filename, b.type, b.createdAt, b.emailCount, b.taskCount, b.fileSize);
}

} // namespace qm
