#include "services/llm/ActionSummaryPromptBuilder.h"

#include "core/Graphemes.h"
#include "services/llm/CategorizationPromptBuilder.h"
#include "services/llm/LLMResponseParser.h"

namespace qm::ActionSummaryPromptBuilder {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype bodyPreviewLength = 3000;
constexpr qsizetype summaryLength = 200;

const QString& taskText()
{
    static const QString text =
        u"\n"
        u"\n"
        u"TASK:\n"
        u"Provide a brief 10-15 word summary of what specific action the recipient needs to take.\n"
        u"Focus on the concrete task or request, not a description of the email content.\n"
        u"Be specific about deadlines, deliverables, or expected responses if mentioned.\n"
        u"\n"
        u"Good examples:\n"
        u"- \"Review and approve budget proposal by Friday COB\"\n"
        u"- \"Schedule follow-up meeting with client within 2 weeks\"\n"
        u"- \"Provide feedback on design mockups before sprint planning\"\n"
        u"- \"Submit expense report for Q4 travel\"\n"
        u"\n"
        u"Bad examples (too vague):\n"
        u"- \"Read this email\"\n"
        u"- \"Respond to sender\"\n"
        u"- \"Take action on request\"\n"
        u"\n"
        u"Your action summary (10-15 words only, no quotes or explanation):"_s;
    return text;
}

} // namespace

QString buildPrompt(const Email& email, const std::optional<QString>& userContext)
{
    QString prompt =
        u"You are an email assistant helping to identify what action is needed from an email.\n\nEMAIL:\nSubject: "_s
        + email.subject;
    prompt += u"\nFrom: "_s + CategorizationPromptBuilder::senderLine(email.from);
    prompt += u"\nDomain: "_s + CategorizationPromptBuilder::senderDomain(email.from.address);
    prompt += u"\nBody: "_s + Graphemes::prefix(email.body, bodyPreviewLength);
    prompt += u"\n"_s;
    if (userContext && !userContext->isEmpty())
        prompt += u"\nUSER NOTES (consider this context when summarizing):\n"_s + *userContext;
    prompt += taskText();
    return prompt;
}

QString cleanResponse(const QString& reply)
{
    const QString unquoted = LLMResponseParser::strip(LLMResponseParser::trim(reply), u"\"'");
    return Graphemes::prefix(unquoted, summaryLength);
}

} // namespace qm::ActionSummaryPromptBuilder
