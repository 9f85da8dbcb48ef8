#pragma once

#include <QByteArray>

#include <cstddef>

namespace qm {

// Bytes from OpenSSL's cryptographically secure generator. A generator that
// cannot deliver is a broken system, never a reason to use weaker bytes: it
// throws `CipherError`.
namespace SecureRandom {

void fill(unsigned char* buffer, std::size_t length);
[[nodiscard]] QByteArray bytes(qsizetype length);

} // namespace SecureRandom

} // namespace qm
