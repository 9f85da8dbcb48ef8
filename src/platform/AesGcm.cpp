#include "platform/AesGcm.h"

#include "platform/CipherError.h"
#include "platform/SecureRandom.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace qm::AesGcm {

namespace {

struct ContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

void require(bool ok)
{
    if (!ok)
        throw CipherError(CipherError::Code::cipherFailure);
}

// Fetched once and kept for the life of the process: a cipher named by its
// legacy getter at each use is looked up among the providers again every
// time, which costs a full read of the store as much as the decryption.
const EVP_CIPHER* aes256Gcm()
{
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    require(cipher != nullptr);
    return cipher;
}

Context newContext()
{
    Context context(EVP_CIPHER_CTX_new());
    require(context != nullptr);
    return context;
}

int checkedLength(qsizetype length)
{
    if (length > std::numeric_limits<int>::max() - tagSize)
        throw CipherError(CipherError::Code::incorrectParameterSize);
    return static_cast<int>(length);
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned char* bytes(QByteArray& array, qsizetype offset)
{
    return reinterpret_cast<unsigned char*>(array.data()) + offset;
}

} // namespace

QByteArray seal(const SecretKey& key, QByteArrayView plaintext)
{
    const QByteArray nonce = SecureRandom::bytes(nonceSize);
    return seal(key, plaintext, nonce);
}

QByteArray seal(const SecretKey& key, QByteArrayView plaintext, QByteArrayView nonce)
{
    if (nonce.size() != nonceSize)
        throw CipherError(CipherError::Code::incorrectParameterSize);
    const int length = checkedLength(plaintext.size());

    QByteArray combined(nonceSize + length + tagSize, Qt::Uninitialized);
    std::copy(nonce.begin(), nonce.end(), combined.begin());

    const Context context = newContext();
    require(EVP_EncryptInit_ex(context.get(), aes256Gcm(), nullptr, key.data(), bytes(nonce)) == 1);
    int written = 0;
    if (length > 0)
        require(EVP_EncryptUpdate(context.get(), bytes(combined, nonceSize), &written, bytes(plaintext), length) == 1);
    int finalWritten = 0;
    require(EVP_EncryptFinal_ex(context.get(), bytes(combined, nonceSize + written), &finalWritten) == 1);
    require(written + finalWritten == length);
    require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, bytes(combined, nonceSize + length))
            == 1);
    return combined;
}

QByteArray open(const SecretKey& key, QByteArrayView combined)
{
    if (combined.size() < overhead)
        throw CipherError(CipherError::Code::incorrectParameterSize);
    const int length = checkedLength(combined.size() - overhead);
    const QByteArrayView nonce = combined.first(nonceSize);
    const QByteArrayView ciphertext = combined.sliced(nonceSize, length);
    // The tag is handed to OpenSSL through a non-const pointer; give it its own copy.
    QByteArray tag = combined.last(tagSize).toByteArray();

    QByteArray plaintext(length, Qt::Uninitialized);
    const Context context = newContext();
    require(EVP_DecryptInit_ex(context.get(), aes256Gcm(), nullptr, key.data(), bytes(nonce)) == 1);
    int written = 0;
    if (length > 0)
        require(EVP_DecryptUpdate(context.get(), bytes(plaintext, 0), &written, bytes(ciphertext), length) == 1);
    require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1);
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext, written), &finalWritten) != 1) {
        SecretKey::wipe(plaintext);
        throw CipherError(CipherError::Code::authenticationFailure);
    }
    require(written + finalWritten == length);
    return plaintext;
}

} // namespace qm::AesGcm
