#include "services/llm/LLMReplyReader.h"

#include "core/AppLogger.h"
#include "services/llm/LLMResponseParser.h"

#include <QRegularExpression>

#include <initializer_list>

namespace qm::LLMReplyReader {

using namespace Qt::StringLiterals;
using namespace LLMResponseParser;

namespace {

constexpr qsizetype maxLabels = 3;

QStringList leadInPrefixes(LLMProviderType backEnd)
{
    QStringList prefixes{u"category:"_s, u"the category is"_s, u"answer:"_s, u"result:"_s, u"→"_s, u"->"_s};
    if (backEnd == LLMProviderType::ollama)
        prefixes.append(u"after analyzing"_s);
    return prefixes;
}

QString folded(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toLower();
}

bool wholeWordMatch(const QString& name, const QString& candidate)
{
    const QRegularExpression pattern(u"\\b"_s + QRegularExpression::escape(name) + u"\\b"_s,
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return false;
    return pattern.match(candidate.normalized(QString::NormalizationForm_C)).hasMatch();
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

void logMatch(LLMProviderType backEnd, bool exact, const QString& line, const QString& candidate,
              const QString& name)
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
        AppLogger::llm().error(u"Gemini failed to extract category from: '%1'"_s, pub(reply));
        return;
    }
    QStringList names;
    for (const EmailCategory& category : categories)
        names.append(category.name);
    AppLogger::llm().error(u"Failed to extract category from: '%1'"_s, pub(reply));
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

QString providerWord(LLMProviderType backEnd)
{
    return backEnd == LLMProviderType::ollama ? u"Ollama"_s : u"Gemini"_s;
}

QString extractCategory(const QString& reply, const QList<EmailCategory>& categories, LLMProviderType backEnd)
{
    QString cleaned = trim(reply);
    cleaned.remove(u"**"_s).remove(u'*').remove(u'`');
    const QStringList prefixes = leadInPrefixes(backEnd);

    for (const QString& line : lines(cleaned)) {
        if (trim(line).isEmpty())
            continue;
        const QString candidate = candidateOf(line, prefixes);
        const QString foldedCandidate = folded(candidate);
        for (const EmailCategory& category : categories) {
            if (foldedCandidate == folded(category.name)) {
                logMatch(backEnd, true, line, candidate, category.name);
                return category.name;
            }
        }
        for (const EmailCategory& category : categories) {
            if (wholeWordMatch(category.name, candidate)) {
                logMatch(backEnd, false, line, candidate, category.name);
                return category.name;
            }
        }
    }

    const QString whole = folded(cleaned);
    for (const EmailCategory& category : categories) {
        if (whole.contains(folded(category.name))) {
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

QList<SecondaryLabel> extractSecondaryLabels(const QString& reply, const Email& email, LLMProviderType backEnd)
{
    const QList<SecondaryLabel> labels = LLMResponseParser::extractSecondaryLabels(reply, providerWord(backEnd));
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

} // namespace qm::LLMReplyReader
