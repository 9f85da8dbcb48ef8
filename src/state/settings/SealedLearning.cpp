/*
 * Turns learning examples into JSON with their message text encrypted, and reads such JSON back.
 * Encoding starts from the JSON a record makes of itself, then walks its example lists and swaps
 * the two text fields of each example for one base64 field. Decoding parses the bytes, hands each
 * example list to decodeList and gathers the findings in the flags of a single Decoded value. One
 * bad example lowers a flag and the loop goes on; a locked key ends the whole decode.
 */
#include "state/settings/SealedLearning.h"

#include "core/JsonDecodeError.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/EncryptionService.h"

#include <QJsonDocument>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QString examplesKey = u"examples"_s;
const QString positiveKey = u"positiveExamples"_s;
const QString negativeKey = u"negativeExamples"_s;
const QString subjectKey = u"subject"_s;
const QString snippetKey = u"bodySnippet"_s;
const QString sealedKey = u"sealed"_s;

// Separates a locked key from other password errors, since decodeList passes only this one on and
// counts the rest as damage.
bool isLocked(const ApplicationPasswordError& error)
{
    return error.code() == ApplicationPasswordError::Code::notUnlocked;
}

} // namespace

// Only a reference is kept, so the encryption service must outlive this object.
SealedLearning::SealedLearning(const EncryptionService& encryption)
    : m_encryption(encryption)
{
}

QJsonObject SealedLearning::encode(const CategoryLearning& learning) const
{
    QJsonObject document = learning.toJson();
    QJsonObject byCategory = document.value(examplesKey).toObject();
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it)
        it.value() = sealed(it.value().toArray());
    // byCategory is a copy, so without this insert the document would keep its examples in clear.
    document.insert(examplesKey, byCategory);
    return document;
}

QJsonObject SealedLearning::encode(const ActionLearning& learning) const
{
    QJsonObject document = learning.toJson();
    for (const QString& key : {positiveKey, negativeKey})
        document.insert(key, sealed(document.value(key).toArray()));
    return document;
}

StoredJson::Decoded<CategoryLearning> SealedLearning::decodeCategoryLearning(const QByteArray& bytes) const
{
    StoredJson::Decoded<CategoryLearning> result;
    const std::optional<QJsonObject> document = StoredJson::objectIn(bytes);
    // Bytes that are no JSON object give a null value here, so they fail the same check as a
    // document without the key.
    const QJsonValue byCategory = document ? document->value(examplesKey) : QJsonValue();
    if (!byCategory.isObject()) {
        result.complete = false;
        return result;
    }
    const QJsonObject categories = byCategory.toObject();
    for (auto it = categories.begin(); it != categories.end(); ++it) {
        // Damage must not leave a category behind that the user never had.
        if (!it.value().isArray()) {
            result.complete = false;
            continue;
        }
        // The category is inserted even when none of its examples could be read; it then holds an
        // empty list.
        result.value.examples.insert(it.key(), decodeList<LearnedExample>(it.value(), result));
    }
    return result;
}

StoredJson::Decoded<ActionLearning> SealedLearning::decodeActionLearning(const QByteArray& bytes) const
{
    StoredJson::Decoded<ActionLearning> result;
    const std::optional<QJsonObject> document = StoredJson::objectIn(bytes);
    if (!document) {
        result.complete = false;
        return result;
    }
    result.value.positiveExamples = decodeList<ActionLearningExample>(document->value(positiveKey), result);
    result.value.negativeExamples = decodeList<ActionLearningExample>(document->value(negativeKey), result);
    return result;
}

QByteArray SealedLearning::sealAside(const QByteArray& bytes) const
{
    // Base64 comes first because encryption takes text, and damaged bytes need not be valid UTF-8.
    return m_encryption.encryptEmailBody(QString::fromLatin1(bytes.toBase64()));
}

// The flags only ever move one way, so several lists can share one `into` without a later sound
// list hiding earlier damage.
template <typename Example, typename Whole>
QList<Example> SealedLearning::decodeList(const QJsonValue& list, StoredJson::Decoded<Whole>& into) const
{
    QList<Example> examples;
    if (!list.isArray()) {
        into.complete = false;
        return examples;
    }
    for (const QJsonValue& element : list.toArray()) {
        try {
            QJsonObject example = StoredJson::object(element, examplesKey);
            if (example.contains(sealedKey))
                example = unsealed(std::move(example));
            else
                into.outdated = true;
            examples.append(Example::fromJson(example));
            // Reached only after fromJson has succeeded. Of three elements with the second
            // damaged, two are returned, with anyRecord true and complete false.
            into.anyRecord = true;
        } catch (const ApplicationPasswordError& error) {
            if (isLocked(error))
                throw;
            into.complete = false;
        } catch (const std::exception&) {
            into.complete = false;
        }
    }
    return examples;
}

QJsonArray SealedLearning::sealed(const QJsonArray& examples) const
{
    QJsonArray result;
    for (const QJsonValue& example : examples)
        result.append(seal(example.toObject()));
    return result;
}

QJsonObject SealedLearning::seal(QJsonObject example) const
{
    // take() removes each field as it reads it, so no clear copy stays beside the sealed one.
    const QJsonObject text{{subjectKey, example.take(subjectKey)}, {snippetKey, example.take(snippetKey)}};
    const QByteArray sealedText =
        m_encryption.encryptEmailBody(QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Compact)));
    example.insert(sealedKey, QString::fromLatin1(sealedText.toBase64()));
    return example;
}

QJsonObject SealedLearning::unsealed(QJsonObject example) const
{
    const QJsonValue sealedText = example.take(sealedKey);
    if (!sealedText.isString())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, sealedKey);
    // Strict decoding makes a stray character fail here; the default would skip it and pass
    // altered bytes on to decryption.
    const auto bytes =
        QByteArray::fromBase64Encoding(sealedText.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, sealedKey);
    const QJsonObject text = JsonReader::parseObject(m_encryption.decryptEmailBody(*bytes).toUtf8());
    // A part missing from the sealed text goes missing from the example too,
    // which then fails as any example without it does.
    example.insert(subjectKey, text.value(subjectKey));
    example.insert(snippetKey, text.value(snippetKey));
    return example;
}

} // namespace qm
