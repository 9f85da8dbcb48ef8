#pragma once

#include "platform/SecretKey.h"

#include <QByteArray>
#include <QByteArrayView>

namespace qm {

// AES-256 in Galois/Counter Mode with a 96-bit nonce, a 128-bit tag and no
// additional authenticated data. Sealed data is always in the combined form
//   nonce (12 bytes) | ciphertext (as long as the plaintext) | tag (16 bytes)
// so it is exactly `overhead` bytes longer than the plaintext.
// Every failure throws `CipherError`. Safe to use from any thread.
namespace AesGcm {

inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;
inline constexpr qsizetype overhead = nonceSize + tagSize;

// Seals under a fresh random nonce.
[[nodiscard]] QByteArray seal(const SecretKey& key, QByteArrayView plaintext);
// Seals under the given nonce; for known-answer checks only, a nonce must never be reused.
[[nodiscard]] QByteArray seal(const SecretKey& key, QByteArrayView plaintext, QByteArrayView nonce);
// Authenticates and decrypts the combined form.
[[nodiscard]] QByteArray open(const SecretKey& key, QByteArrayView combined);

} // namespace AesGcm

} // namespace qm
