#include "platform/SecureRandom.h"

#include "platform/CipherError.h"

#include <openssl/rand.h>

#include <limits>

namespace qm::SecureRandom {

void fill(unsigned char* buffer, std::size_t length)
{
    if (length == 0)
        return;
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())
        || RAND_bytes(buffer, static_cast<int>(length)) != 1)
        throw CipherError(CipherError::Code::randomGeneratorFailure);
}

QByteArray bytes(qsizetype length)
{
    QByteArray result(length, Qt::Uninitialized);
    fill(reinterpret_cast<unsigned char*>(result.data()), static_cast<std::size_t>(length));
    return result;
}

} // namespace qm::SecureRandom
