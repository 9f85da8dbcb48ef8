#include "services/llm/LLMResponseParser.h"

#include "core/AppLogger.h"
#include "core/Graphemes.h"

#include <QRegularExpression>

#include <array>

namespace qm::LLMResponseParser {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxLabels = 3;
constexpr qsizetype summaryLogLength = 50;

QString prefixOf(const std::optional<QString>& provider)
{
    return provider ? *provider + u" "_s : QString();
}

// Equivalent spellings of one accented letter compare alike.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

std::optional<SecondaryLabel> matchLabel(const QString& piece, const QString& logPrefix)
{
    const QString lowered = piece.toLower();
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        if (enumToString(label).toLower() == lowered)
            return label;
    }
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        const QString name = enumToString(label);
        const QString loweredName = name.toLower();
        if (loweredName.contains(lowered) || lowered.contains(loweredName)) {
            AppLogger::llm().debug(u"%1Partial label match: '%2' → '%3'"_s, pub(logPrefix), piece, pub(name));
            return label;
        }
    }
    AppLogger::llm().debug(u"%1Unknown label name skipped: '%2'"_s, pub(logPrefix), piece);
    return std::nullopt;
}

} // namespace

QString trim(const QString& text)
{
    return text.trimmed();
}

QStringList lines(const QString& text)
{
    static const QRegularExpression breaks(u"[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    return text.split(breaks);
}

QString strip(const QString& text, QStringView set)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && set.contains(text.at(start)))
        ++start;
    while (end > start && set.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString before(const QString& text, QStringView separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

QList<SecondaryLabel> extractSecondaryLabels(const QString& reply, const std::optional<QString>& provider)
{
    const QString logPrefix = prefixOf(provider);
    const QString text = canonical(reply);
    static const QString key = u"Labels:"_s;
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0) {
        AppLogger::llm().debug(u"%1Labels section not found in response"_s, pub(logPrefix));
        return {};
    }
    QString field = trim(text.mid(at + key.size()));
    field = trim(before(before(field, u"\n"), u"|"));

    QList<SecondaryLabel> labels;
    for (const QString& part : field.split(u',', Qt::SkipEmptyParts)) {
        const QString piece = trim(part);
        if (piece.isEmpty())
            continue;
        if (const auto label = matchLabel(piece, logPrefix))
            labels.append(*label);
    }
    if (labels.size() > maxLabels)
        labels.resize(maxLabels);
    return labels;
}

bool extractActionRequired(const QString& reply, const std::optional<QString>& provider)
{
    const QString logPrefix = prefixOf(provider);
    const QString lowered = canonical(reply).toLower();
    static const QString key = u"actionrequired:"_s;
    const qsizetype at = lowered.indexOf(key);
    if (at >= 0) {
        const QString value = lines(trim(lowered.mid(at + key.size()))).value(0);
        if (value.startsWith(u"yes")) {
            AppLogger::llm().debug(u"%1ActionRequired detected: yes"_s, pub(logPrefix));
            return true;
        }
        if (value.startsWith(u"no")) {
            AppLogger::llm().debug(u"%1ActionRequired detected: no"_s, pub(logPrefix));
            return false;
        }
    }
    if (lowered.contains(u"actionrequired: yes") || lowered.contains(u"action required: yes")) {
        AppLogger::llm().debug(u"%1ActionRequired detected via fallback: yes"_s, pub(logPrefix));
        return true;
    }
    AppLogger::llm().debug(u"%1ActionRequired not found or unclear, defaulting to: no"_s, pub(logPrefix));
    return false;
}

std::optional<QString> extractActionSummary(const QString& reply, const std::optional<QString>& provider)
{
    const QString logPrefix = prefixOf(provider);
    const QString& text = reply;
    static const std::array keys{u"actionsummary:"_s, u"action summary:"_s, u"| actionsummary:"_s};
    for (const QString& key : keys) {
        const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        QString value = trim(lines(trim(text.mid(at + key.size()))).value(0));
        value = strip(trim(before(value, u"|")), u"\"'");
        const QString lowered = value.toLower();
        if (value.isEmpty() || lowered == u"none" || lowered == u"n/a")
            continue;
        AppLogger::llm().debug(u"%1ActionSummary extracted: %2..."_s, pub(logPrefix),
                               Graphemes::prefix(value, summaryLogLength));
        return value;
    }
    AppLogger::llm().debug(u"%1ActionSummary not found in response"_s, pub(logPrefix));
    return std::nullopt;
}

} // namespace qm::LLMResponseParser
