#include "services/llm/CategoryAnalyzer.h"

#include "core/AppLogger.h"
#include "core/Graphemes.h"
#include "core/JsonDecodeError.h"
#include "services/llm/LLMProvider.h"
#include "services/llm/OllamaService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

const QString instructions = uR"(

INSTRUCTIONS:
1. Identify common patterns in:
   - Sender domains (work emails, newsletters, social media, etc.)
   - Subject patterns (reports, notifications, personal communication)
   - Content themes

2. Suggest categories that are:
   - Specific enough to be useful
   - Broad enough to cover multiple emails
   - Distinct from each other
   - Actionable (e.g., "Needs Reply", "To Read", "Financial")

3. Include a mix of:
   - Source-based (e.g., "Work", "Newsletters", "Social Media")
   - Action-based (e.g., "Urgent", "Tasks", "To Review")
   - Topic-based (e.g., "Financial", "Travel", "Health")

4. Keep existing categories unless they're too generic

OUTPUT FORMAT (JSON):
[
  {
    "name": "Category Name",
    "description": "Clear description of what belongs here",
    "rationale": "Why this category would be useful based on the emails",
    "examples": ["example subject 1", "example subject 2"]
  }
]

Respond with ONLY the JSON array, no other text.)"_s;

// Double quotes would end the quoted subject early in the model's eyes.
QString unquoted(QString text)
{
    return text.replace(u'"', u'\'');
}

QString senderDomain(const QString& address)
{
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString sampleLine(const Email& email)
{
    const QString preview = email.body.isEmpty() ? email.snippet : Graphemes::prefix(email.body, 100);
    return u"• Subject: \""_s + unquoted(email.subject) + u"\" | From: "_s + senderDomain(email.from.address)
           + u" | Preview: "_s + unquoted(preview) + u"..."_s;
}

QList<CategorySuggestion> decodeSuggestions(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    if (!document.isArray())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"[]"_s, u"Expected an array of suggestions."_s);
    const QJsonArray elements = document.array();
    QList<CategorySuggestion> suggestions;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (!elements.at(i).isObject())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"[%1]"_s.arg(i));
        suggestions.append(CategorySuggestion::fromJson(elements.at(i).toObject()));
    }
    return suggestions;
}

} // namespace

CategoryAnalyzer::CategoryAnalyzer(const OllamaService& ollama)
    : m_ollama(ollama)
{
}

CategoryAnalyzer::CategoryAnalyzer()
    : CategoryAnalyzer(OllamaService::shared())
{
}

QCoro::Task<QList<CategorySuggestion>> CategoryAnalyzer::suggestCategories(
    const EmailList& emails, const QList<EmailCategory>& existingCategories, const LLMProvider& provider) const
{
    // Everything that reads the arguments happens before the first suspension.
    const Logger& log = AppLogger::llm();
    log.info(u"Analyzing %1 emails for category suggestions using %2"_s, emails.size(), provider.name());
    QList<Email> sample;
    for (qsizetype i = 0; i < std::min(emails.size(), sampleSize); ++i)
        sample.append(emails.at(i));
    QString prompt = buildAnalysisPrompt(sample, existingCategories);
    log.debug(u"Sending analysis prompt to LLM"_s);
    if (provider.providerType() != LLMProviderType::ollama)
        log.error(u"Category suggestions currently only supported with Ollama, falling back"_s);
    return analyse(std::move(prompt));
}

QCoro::Task<QList<CategorySuggestion>> CategoryAnalyzer::analyse(QString prompt) const
{
    const QString reply = co_await m_ollama.generateCategoryAnalysis(std::move(prompt));
    const QList<CategorySuggestion> suggestions = parseCategorySuggestions(reply);
    AppLogger::llm().info(u"Generated %1 category suggestions"_s, suggestions.size());
    co_return suggestions;
}

QString CategoryAnalyzer::buildAnalysisPrompt(const QList<Email>& emails,
                                              const QList<EmailCategory>& existingCategories)
{
    QStringList names;
    for (const EmailCategory& category : existingCategories)
        names.append(category.name);
    const QString existing = names.join(u", "_s);
    QStringList lines;
    for (const Email& email : emails)
        lines.append(sampleLine(email));
    return u"You are an expert email organization consultant. Analyze these emails and suggest 5-8 categories that "
           u"would help organize them effectively.\n\nEXISTING CATEGORIES: "_s
           + (existing.isEmpty() ? u"None"_s : existing) + u"\n\nEMAIL SAMPLE ("_s + QString::number(emails.size())
           + u" emails):\n"_s + lines.join(u'\n') + instructions;
}

QString CategoryAnalyzer::extractJSON(const QString& reply)
{
    const qsizetype open = reply.indexOf(u'[');
    const qsizetype close = reply.lastIndexOf(u']');
    if (open < 0 || close < 0 || open >= close)
        return reply;
    return reply.mid(open, close - open + 1);
}

QList<CategorySuggestion> CategoryAnalyzer::parseCategorySuggestions(const QString& reply)
{
    const QString json = extractJSON(reply);
    try {
        return decodeSuggestions(json.toUtf8());
    } catch (const JsonDecodeError& error) {
        const Logger& log = AppLogger::llm();
        log.error(u"Failed to parse category suggestions: %1"_s, pub(error.message()));
        log.error(u"Response was: %1"_s, pub(json));
        log.error(u"Full response before cleaning: %1"_s, pub(reply));
        throw;
    }
}

} // namespace qm
