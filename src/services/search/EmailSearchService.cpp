#include "services/search/EmailSearchService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/DateTexts.h"
#include "core/Graphemes.h"
#include "services/content/HTMLText.h"
#include "services/llm/OllamaService.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qsizetype previewCharacters = 300;
constexpr qsizetype answerRoom = 512;
constexpr qsizetype contextStep = 1024;

const QString blockSeparator = u"\n\n"_s;

const QString instructions =
    u"\n\nINSTRUCTIONS:\n1. Identify which emails are relevant to the search query\n2. Rate each relevant email's "
    u"match quality from 1-10 (10 = perfect match)\n3. Return results in order from most to least relevant\n4. Only "
    u"include emails with a relevance score of 5 or higher\n\nFORMAT YOUR RESPONSE EXACTLY AS:\nEMAIL_INDEX: "
    u"SCORE\n\nExample:\nEMAIL_3: 9\nEMAIL_7: 8\nEMAIL_15: 6\n\nIf no emails match, respond with: NO_MATCHES"_s;

// Counted without converting: the prompt for all loaded mail is megabytes.
qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800 || QChar::isSurrogate(u))
            bytes += 2;
        else
            bytes += 3;
    }
    return bytes;
}

qsizetype requiredContext(qsizetype promptBytes)
{
    const qsizetype tokens = (promptBytes + 2) / 3 + answerRoom;
    return (tokens + contextStep - 1) / contextStep * contextStep;
}

QString header(const QString& query, const QStringList& conversationHistory)
{
    QString text = u"You are an email search assistant. A user wants to find emails matching this query:\n\n"
                   u"CURRENT SEARCH QUERY: \""_s
                   + query + u"\""_s;
    if (!conversationHistory.isEmpty()) {
        QStringList lines;
        for (qsizetype i = 0; i < conversationHistory.size(); ++i)
            lines.append(u"Query %1: "_s.arg(i + 1) + conversationHistory.at(i));
        text += u"\nPREVIOUS SEARCH QUERIES:\n"_s + lines.join(u'\n')
                + u"\n\nThis is a FOLLOW-UP query to refine the results. The emails below are from the previous "
                  u"search results."_s;
    }
    text += u"\n\nBelow are the emails to search. Analyze each email and determine if it matches the search "
            u"intent.\nConsider the subject, sender, date, and content. Look for semantic meaning, not just keyword "
            u"matches.\n\nEMAILS TO SEARCH:\n"_s;
    return text;
}

// The model reads the body's text: an HTML body's markup, style sheet and
// script would fill the preview with no word of the message. A long body is
// converted only as far as the preview reaches, unless its characters are
// long runs of combining marks.
QString bodyText(const Email& email)
{
    constexpr qsizetype room = previewCharacters * 4;
    const QString text = HTMLText::bodyText(email.body, email.bodyFormat, room);
    if (text.size() < room || Graphemes::prefix(text, previewCharacters).size() < text.size())
        return text;
    return HTMLText::bodyText(email.body, email.bodyFormat);
}

QString preview(const Email& email)
{
    QString text = Graphemes::prefix(bodyText(email), previewCharacters);
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.trimmed();
}

QString block(qsizetype index, const Email& email, const EmailSearchOptions& options)
{
    return u"[EMAIL_"_s + QString::number(index) + u"]\nFrom: "_s + email.from.address + u"\nSubject: "_s
           + email.subject + u"\nDate: "_s + shownDateTime(email.receivedDate, options.timeZone, options.locale)
           + u"\nPreview: "_s + preview(email);
}

} // namespace

EmailSearchService::EmailSearchService(OllamaServiceFactory ollama, Options options)
    : m_ollama(std::move(ollama))
    , m_options(std::move(options))
{
}

QCoro::Task<EmailSearchResponse> EmailSearchService::searchEmails(QString query, QList<Email> emails,
                                                                  qsizetype searchScope, qsizetype maxResults,
                                                                  std::optional<QList<SearchResult>> previousResults,
                                                                  QStringList conversationHistory) const
{
    AppLogger::llm().info(u"Searching emails with query: '%1' (scope: %2)"_s, query, searchScope);
    if (emails.isEmpty()) {
        AppLogger::llm().error(u"No emails to search"_s);
        co_return EmailSearchResponse{};
    }
    QList<Email> searched;
    if (previousResults) {
        AppLogger::llm().info(u"Refining search within %1 previous results"_s, previousResults->size());
        for (const SearchResult& result : *previousResults)
            searched.append(result.email);
    } else {
        searched = emails.mid(0, std::max<qsizetype>(searchScope, 0));
    }

    auto build = [query, searched, conversationHistory, options = m_options] {
        return buildSearchPrompt(query, searched, conversationHistory, options);
    };
    const EmailSearchPrompt prompt = co_await runInBackground(std::move(build));
    if (prompt.searchedCount < searched.size())
        AppLogger::llm().notice(u"Search prompt holds only the first %1 of %2 emails to fit the model's context"_s,
                                prompt.searchedCount, searched.size());

    const OllamaService ollama = m_ollama();
    const CancelToken uncancelled;
    const QString reply = co_await ollama.generate(prompt.text, uncancelled, prompt.contextSize);

    EmailSearchResponse response;
    response.requestedCount = searched.size();
    searched.resize(prompt.searchedCount);
    auto parse = [reply, searched, maxResults] { return parseSearchResults(reply, searched, maxResults); };
    response.results = co_await runInBackground(std::move(parse));
    response.searchedCount = prompt.searchedCount;
    AppLogger::llm().info(u"Found %1 relevant emails"_s, response.results.size());
    co_return response;
}

EmailSearchPrompt EmailSearchService::buildSearchPrompt(const QString& query, const QList<Email>& emails,
                                                        const QStringList& conversationHistory, const Options& options)
{
    const QString head = header(query, conversationHistory);
    qsizetype bytes = utf8Length(head) + utf8Length(instructions);
    QStringList blocks;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        QString next = block(i, emails.at(i), options);
        const qsizetype added = utf8Length(next) + (blocks.isEmpty() ? 0 : blockSeparator.size());
        if (requiredContext(bytes + added) > maxContextSize)
            break;
        bytes += added;
        blocks.append(std::move(next));
    }
    return {head + blocks.join(blockSeparator) + instructions, blocks.size(), contextSizeFor(bytes)};
}

QList<SearchResult> EmailSearchService::parseSearchResults(const QString& response, const QList<Email>& emails,
                                                           qsizetype maxResults)
{
    if (response.contains(u"NO_MATCHES"))
        return {};
    static const QRegularExpression lineBreak(uR"(\R)"_s);
    static const QRegularExpression hit(uR"(EMAIL_(\d+):\s*(\d+(?:\.\d+)?))"_s,
                                        QRegularExpression::UseUnicodePropertiesOption);
    QList<SearchResult> results;
    for (const QString& line : response.split(lineBreak)) {
        const QRegularExpressionMatch match = hit.match(line);
        if (!match.hasMatch())
            continue;
        bool fits = false;
        const qint64 index = match.captured(1).toLongLong(&fits);
        if (!fits || index >= emails.size())
            continue;
        results.append({QUuid::createUuid(), emails.at(index), match.captured(2).toDouble()});
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const SearchResult& a, const SearchResult& b) { return a.relevanceScore > b.relevanceScore; });
    return results.mid(0, std::max<qsizetype>(maxResults, 0));
}

int EmailSearchService::contextSizeFor(qsizetype promptBytes)
{
    return int(std::clamp<qsizetype>(requiredContext(promptBytes), minContextSize, maxContextSize));
}

} // namespace qm
