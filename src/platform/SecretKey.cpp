#include "platform/SecretKey.h"

#include "platform/SecureRandom.h"

#include <openssl/crypto.h>

#include <cstring>

namespace qm {

SecretKey SecretKey::generate()
{
    SecretKey key;
    SecureRandom::fill(key.m_bytes.data(), size);
    return key;
}

std::optional<SecretKey> SecretKey::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() != size)
        return std::nullopt;
    SecretKey key;
    std::memcpy(key.m_bytes.data(), bytes.data(), size);
    return key;
}

SecretKey::~SecretKey()
{
    wipe();
}

QByteArray SecretKey::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), size);
}

void SecretKey::wipe()
{
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

void SecretKey::wipe(QByteArray& bytes)
{
    // data() detaches first, so only this array's own copy is overwritten;
    // callers make sure they hold the only reference.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

bool operator==(const SecretKey& a, const SecretKey& b)
{
    return CRYPTO_memcmp(a.m_bytes.data(), b.m_bytes.data(), SecretKey::size) == 0;
}

} // namespace qm
