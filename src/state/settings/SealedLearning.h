#pragma once

#include "models/ActionLearning.h"
#include "models/CategoryLearning.h"
#include "state/settings/StoredJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace qm {

class EncryptionService;

// The learning examples as the settings keep them. An example's subject and
// body snippet are message text, so they are sealed together under the
// master key in the store's ciphertext form (EncryptionService), as the
// cached mail is; the sender, the time, the flags and the labels stay
// readable, in the fields and forms of the records themselves.
//
// Reading takes each example on its own: one that cannot be unsealed or read
// costs only itself. An example written by an older version, its text in
// clear, is read as it stands and marks the value outdated, so that it is
// written again sealed.
//
// Both directions need the master key. While it is locked, encoding throws
// and decoding throws ApplicationPasswordError (notUnlocked) as soon as it
// meets a sealed example, rather than taking a sound example for damage.
class SealedLearning
{
public:
    explicit SealedLearning(const EncryptionService& encryption);

    // Throw whatever sealing throws; nothing is returned half sealed.
    [[nodiscard]] QJsonObject encode(const CategoryLearning& learning) const;
    [[nodiscard]] QJsonObject encode(const ActionLearning& learning) const;

    [[nodiscard]] StoredJson::Decoded<CategoryLearning> decodeCategoryLearning(const QByteArray& bytes) const;
    [[nodiscard]] StoredJson::Decoded<ActionLearning> decodeActionLearning(const QByteArray& bytes) const;

    // Stored bytes that could not all be read, sealed whole for keeping
    // aside: an older version's examples among them hold text in clear. The
    // key recovers them (base64 text of the bytes). Throws as encoding does.
    [[nodiscard]] QByteArray sealAside(const QByteArray& bytes) const;

private:
    [[nodiscard]] QJsonArray sealed(const QJsonArray& examples) const;
    [[nodiscard]] QJsonObject seal(QJsonObject example) const;
    // The example with its text back in place; throws when it cannot be unsealed.
    [[nodiscard]] QJsonObject unsealed(QJsonObject example) const;
    // The examples of `list` that can be read; the flags of `into` follow.
    template <typename Example, typename Whole>
    [[nodiscard]] QList<Example> decodeList(const QJsonValue& list, StoredJson::Decoded<Whole>& into) const;

    const EncryptionService& m_encryption;
};

} // namespace qm
