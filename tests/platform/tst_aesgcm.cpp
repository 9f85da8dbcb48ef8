/*
 * Tests AES-GCM sealing and opening, and the key type that goes with them. Fixed vectors prove the
 * byte layout and the cipher itself, round trips use generated keys and nonces, and damaged input
 * must fail with the right error code. Sealed data is a 12-byte nonce, the ciphertext and a
 * 16-byte tag, and the lengths and positions in the tables follow from that.
 */
#include "TestMain.h"
#include "WaitForTask.h"

#include "platform/AesGcm.h"
#include "platform/CipherError.h"

namespace tst_aesgcm {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The hex must give exactly 32 bytes, that is 64 digits; otherwise fromBytes returns nothing and
// the dereference is undefined.
SecretKey keyFromHex(const char* hex)
{
    return *SecretKey::fromBytes(QByteArray::fromHex(hex));
}

SecretKey otherKey()
{
    return keyFromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

} // namespace

class TestAesGcm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesKnownAnswers_data();
    void matchesKnownAnswers();
    void roundTripAddsNonceAndTag_data();
    void roundTripAddsNonceAndTag();
    void rejectsAlteredOrForeignData_data();
    void rejectsAlteredOrForeignData();
    void acceptsOnlyWholeKeys();
};

// AES-256 test cases from the GCM specification (McGrew and Viega), as used by
// NIST's validation: they pin the combined layout nonce | ciphertext | tag.
void TestAesGcm::matchesKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("tag");

    const QByteArray zeroKey(32, '\0');
    const QByteArray zeroNonce(12, '\0');
    // Even an empty plaintext has a tag, so the sealed form here is 28 bytes of nonce and tag.
    QTest::addRow("empty plaintext") << zeroKey << zeroNonce << QByteArray() << QByteArray()
                                     << QByteArray::fromHex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::addRow("one zero block") << zeroKey << zeroNonce << QByteArray(16, '\0')
                                    << QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18")
                                    << QByteArray::fromHex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::addRow("four blocks")
        << QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308")
        << QByteArray::fromHex("cafebabefacedbaddecaf888")
        << QByteArray::fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                               "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255")
        << QByteArray::fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                               "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad")
        << QByteArray::fromHex("b094dac5d93471bdec1a502270e3cc6c");
}

void TestAesGcm::matchesKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, tag);

    const SecretKey secret = *SecretKey::fromBytes(key);
    const QByteArray combined = nonce + ciphertext + tag;
    // Passing the nonce makes the output repeatable, which a fixed answer needs. Reusing a nonce
    // under the same key breaks GCM, so other callers should leave it out. Hex makes a mismatch
    // readable.
    QCOMPARE(AesGcm::seal(secret, plaintext, nonce).toHex(), combined.toHex());
    QCOMPARE(AesGcm::open(secret, combined), plaintext);
}

void TestAesGcm::roundTripAddsNonceAndTag_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("text") << u"Grüße, 🌍"_s.toUtf8();
    // 1,048,581 bytes, which leaves 5 after the last full 16-byte block.
    QTest::addRow("large, not block aligned") << QByteArray(1024 * 1024 + 5, 'x');
}

void TestAesGcm::roundTripAddsNonceAndTag()
{
    QFETCH(QByteArray, plaintext);
    const SecretKey key = SecretKey::generate();

    // With no nonce given, each call picks its own, so sealing the same text twice must give
    // different bytes.
    const QByteArray first = AesGcm::seal(key, plaintext);
    const QByteArray second = AesGcm::seal(key, plaintext);

    // 28 is the 12-byte nonce plus the 16-byte tag; the ciphertext is as long as the plaintext,
    // with no padding.
    QCOMPARE(first.size(), plaintext.size() + 28);
    QVERIFY(first.first(12) != second.first(12));
    QVERIFY(first != second);
    QCOMPARE(AesGcm::open(key, first), plaintext);
    QCOMPARE(AesGcm::open(key, second), plaintext);
}

// A flipAt of -1000 means no flip, and other negative values count from the end. A keepBytes of -1
// keeps everything.
void TestAesGcm::rejectsAlteredOrForeignData_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("keepBytes");
    QTest::addColumn<bool>("foreignKey");
    QTest::addColumn<CipherError::Code>("expected");

    using Code = CipherError::Code;
    QTest::addRow("nonce byte flipped") << 3 << -1 << false << Code::authenticationFailure;
    // Bytes 0 to 11 are the nonce, so index 14 is the third byte of ciphertext.
    QTest::addRow("ciphertext byte flipped") << 14 << -1 << false << Code::authenticationFailure;
    QTest::addRow("tag byte flipped") << -2 << -1 << false << Code::authenticationFailure;
    QTest::addRow("sealed under another key") << -1000 << -1 << true << Code::authenticationFailure;
    // The sealed text is 30 + 28 = 58 bytes. Keeping 40 removes the whole tag and two bytes of
    // ciphertext, but still passes the minimum of 28, so the failure is one of authentication, not
    // size.
    QTest::addRow("tag cut short") << -1000 << 40 << false << Code::authenticationFailure;
    // One byte below the minimum of 28, so there is no room for nonce and tag, and the size error
    // is expected.
    QTest::addRow("shorter than nonce and tag") << -1000 << 27 << false << Code::incorrectParameterSize;
    QTest::addRow("empty") << -1000 << 0 << false << Code::incorrectParameterSize;
}

void TestAesGcm::rejectsAlteredOrForeignData()
{
    QFETCH(int, flipAt);
    QFETCH(int, keepBytes);
    QFETCH(bool, foreignKey);
    QFETCH(CipherError::Code, expected);

    const SecretKey key = SecretKey::generate();
    QByteArray sealed = AesGcm::seal(key, "a refresh token of some length");
    if (flipAt > -1000) {
        // For -2 this gives 58 - 2 = 56, inside the tag, which fills bytes 42 to 57.
        const qsizetype index = flipAt >= 0 ? flipAt : sealed.size() + flipAt;
        // Flipping one bit always changes the byte, whatever random value it had.
        sealed[index] = static_cast<char>(sealed.at(index) ^ 0x01);
    }
    if (keepBytes >= 0)
        sealed.truncate(keepBytes);

    const SecretKey opener = foreignKey ? otherKey() : key;
    const auto error = test::captureError<CipherError>([&] { (void)AesGcm::open(opener, sealed); });
    QVERIFY(error);
    QCOMPARE(error->code(), expected);
}

void TestAesGcm::acceptsOnlyWholeKeys()
{
    // One byte too few or too many is refused; a key is never padded or cut to 32 bytes.
    QVERIFY(!SecretKey::fromBytes(QByteArray(31, 'k')));
    QVERIFY(!SecretKey::fromBytes(QByteArray(33, 'k')));
    QVERIFY(SecretKey::fromBytes(QByteArray(32, 'k')));
    QVERIFY(!(SecretKey::generate() == SecretKey::generate()));
}

QM_TEST_MAIN(TestAesGcm)

} // namespace tst_aesgcm
#include "tst_aesgcm.moc"
