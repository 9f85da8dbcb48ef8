#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

namespace qm {

// A 256-bit symmetric key. Its bytes are overwritten with zeros whenever a
// copy is destroyed or wiped, so a key that was dropped does not linger in
// freed memory. Copies are cheap and independent (no shared buffer), which
// lets a caller work on its own copy while the owner wipes the original.
class SecretKey
{
public:
    static constexpr qsizetype size = 32;

    // Fresh key from the system's cryptographically secure generator.
    [[nodiscard]] static SecretKey generate();
    // None unless `bytes` holds exactly `size` bytes.
    [[nodiscard]] static std::optional<SecretKey> fromBytes(QByteArrayView bytes);

    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey();

    [[nodiscard]] const unsigned char* data() const { return m_bytes.data(); }
    // A copy for storage; the caller wipes it when done (see `wipe(QByteArray&)`).
    [[nodiscard]] QByteArray toByteArray() const;

    void wipe();
    // Overwrites a byte array's own buffer with zeros, then empties it.
    static void wipe(QByteArray& bytes);

    friend bool operator==(const SecretKey& a, const SecretKey& b);

private:
    SecretKey() = default;

    std::array<unsigned char, size> m_bytes{};
};

} // namespace qm
