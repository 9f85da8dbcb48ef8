#include "services/llm/LLMResponseParser.h"

#include "core/AppLogger.h"
#include "core/Graphemes.h"
#include "models/Email.h"
#include "models/EmailCategory.h"

#include <QRegularExpression>

#include <array>
#include <initializer_list>
#include <vector>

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

// The word that prefixes the label reader's log lines.
QString providerWord(LLMProviderType backEnd)
{
    return backEnd == LLMProviderType::ollama ? u"Ollama"_s : u"Gemini"_s;
}

QStringList leadInPrefixes(LLMProviderType backEnd)
{
    QStringList prefixes{u"category:"_s, u"the category is"_s, u"answer:"_s, u"result:"_s, u"→"_s, u"->"_s};
    if (backEnd == LLMProviderType::ollama)
        prefixes.append(u"after analyzing"_s);
    return prefixes;
}

QString folded(const QString& text)
{
    return canonical(text).toLower();
}

// One category as the reply reader compares it, prepared once per reply
// rather than once for every line of it.
struct CategoryMatcher
{
    explicit CategoryMatcher(const QString& name)
        : name(name)
        , foldedName(folded(name))
        , wholeWord(u"\\b"_s + QRegularExpression::escape(name) + u"\\b"_s,
                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
    {
    }

    [[nodiscard]] bool matchesWholeWord(const QString& canonicalCandidate) const
    {
        return wholeWord.isValid() && wholeWord.match(canonicalCandidate).hasMatch();
    }

    QString name;
    QString foldedName;
    QRegularExpression wholeWord;
};

std::vector<CategoryMatcher> matchersFor(const QList<EmailCategory>& categories)
{
    std::vector<CategoryMatcher> matchers;
    matchers.reserve(size_t(categories.size()));
    for (const EmailCategory& category : categories)
        matchers.emplace_back(category.name);
    return matchers;
}

QString candidateOf(const QString& line, const QStringList& prefixes)
{
    QString candidate = trim(line);
    for (const QString& prefix : prefixes) {
        if (candidate.toLower().startsWith(prefix))
            candidate = trim(candidate.mid(prefix.size()));
    }
    candidate = strip(candidate, u"\"'`");
    candidate = trim(before(candidate, u"|"));
    return trim(before(candidate, u":"));
}

void logMatch(LLMProviderType backEnd, bool exact, const QString& line, const QString& candidate, const QString& name)
{
    if (backEnd == LLMProviderType::ollama) {
        AppLogger::llm().debug(exact ? u"Exact match on line '%1': '%2' → '%3'"_s
                                     : u"Word match on line '%1': '%2' → '%3'"_s,
                               line, candidate, name);
        return;
    }
    AppLogger::llm().debug(exact ? u"Gemini exact match: '%1' → '%2'"_s : u"Gemini word match: '%1' → '%2'"_s,
                           candidate, name);
}

void logFailure(LLMProviderType backEnd, const QString& reply, const QList<EmailCategory>& categories)
{
    if (backEnd == LLMProviderType::gemini) {
        AppLogger::llm().error(u"Gemini failed to extract category from: '%1'"_s, reply);
        return;
    }
    QStringList names;
    for (const EmailCategory& category : categories)
        names.append(category.name);
    AppLogger::llm().error(u"Failed to extract category from: '%1'"_s, reply);
    AppLogger::llm().error(u"Available categories: %1"_s, pub(names.join(u", "_s)));
}

bool containsAny(const QString& text, std::initializer_list<QStringView> words)
{
    for (const QStringView word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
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

QString extractCategory(const QString& reply, const QList<EmailCategory>& categories, LLMProviderType backEnd)
{
    QString cleaned = trim(reply);
    cleaned.remove(u"**"_s).remove(u'*').remove(u'`');
    const QStringList prefixes = leadInPrefixes(backEnd);
    const std::vector<CategoryMatcher> matchers = matchersFor(categories);

    for (const QString& line : lines(cleaned)) {
        if (trim(line).isEmpty())
            continue;
        const QString candidate = candidateOf(line, prefixes);
        const QString foldedCandidate = folded(candidate);
        for (const CategoryMatcher& category : matchers) {
            if (foldedCandidate == category.foldedName) {
                logMatch(backEnd, true, line, candidate, category.name);
                return category.name;
            }
        }
        const QString canonicalCandidate = canonical(candidate);
        for (const CategoryMatcher& category : matchers) {
            if (category.matchesWholeWord(canonicalCandidate)) {
                logMatch(backEnd, false, line, candidate, category.name);
                return category.name;
            }
        }
    }

    const QString whole = folded(cleaned);
    for (const CategoryMatcher& category : matchers) {
        if (whole.contains(category.foldedName)) {
            if (backEnd == LLMProviderType::ollama)
                AppLogger::llm().debug(u"Partial match in full response: → '%1'"_s, category.name);
            else
                AppLogger::llm().debug(u"Gemini partial match: → '%1'"_s, category.name);
            return category.name;
        }
    }
    logFailure(backEnd, reply, categories);
    return u"Other"_s;
}

QList<SecondaryLabel> extractOrInferSecondaryLabels(const QString& reply, const Email& email, LLMProviderType backEnd)
{
    const QList<SecondaryLabel> labels = extractSecondaryLabels(reply, providerWord(backEnd));
    if (!labels.isEmpty())
        return labels;
    if (reply.toLower().contains(u"newsletter"))
        return {};
    return inferSecondaryLabels(email, backEnd);
}

QList<SecondaryLabel> inferSecondaryLabels(const Email& email, LLMProviderType backEnd)
{
    const QString subject = email.subject.toLower();
    const QString body = email.body.toLower();
    const QStringList pieces = email.from.address.split(u'@', Qt::SkipEmptyParts);
    const QString domain = pieces.isEmpty() ? QString() : pieces.last().toLower();

    QList<SecondaryLabel> labels;
    const auto add = [&labels](bool condition, SecondaryLabel label) {
        if (condition)
            labels.append(label);
    };
    const bool invoice = subject.contains(u"invoice");
    add(invoice || subject.contains(u"receipt") || body.contains(u"payment"),
        invoice ? SecondaryLabel::invoices : SecondaryLabel::receipts);
    add(subject.contains(u"insurance") || domain.contains(u"insurance"), SecondaryLabel::insurance);
    add(domain.contains(u"bank") || subject.contains(u"account statement"), SecondaryLabel::banking);

    if (backEnd == LLMProviderType::ollama) {
        add(domain.contains(u"newsletter") || containsAny(subject, {u"newsletter", u"digest"}),
            SecondaryLabel::marketing);
        add(containsAny(domain, {u"no-reply", u"noreply", u"notification"}), SecondaryLabel::notification);
        add(containsAny(subject, {u"confirmed", u"confirmation"}), SecondaryLabel::confirmation);
        add(domain.contains(u"travel") || containsAny(subject, {u"flight", u"booking"}), SecondaryLabel::travel);
        add(containsAny(domain, {u"shop", u"store"}) || subject.contains(u"order"), SecondaryLabel::shopping);
        add(containsAny(domain, {u"facebook", u"twitter", u"linkedin", u"instagram"}), SecondaryLabel::social);
        add(containsAny(subject, {u"sale", u"offer", u"deal", u"promo", u"discount"}), SecondaryLabel::marketing);
    } else {
        add(containsAny(subject, {u"booking", u"flight", u"hotel"})
                || containsAny(domain, {u"airbnb", u"booking", u"expedia"}),
            SecondaryLabel::travel);
        add(containsAny(subject, {u"order", u"shipped", u"delivery"})
                || containsAny(domain, {u"amazon", u"ebay", u"shop"}),
            SecondaryLabel::shopping);
        add(containsAny(subject, {u"newsletter", u"unsubscribe"}) || body.contains(u"unsubscribe")
                || containsAny(subject, {u"promo", u"discount"}),
            SecondaryLabel::marketing);
    }
    if (labels.size() > maxLabels)
        labels.resize(maxLabels);
    return labels;
}

} // namespace qm::LLMResponseParser
