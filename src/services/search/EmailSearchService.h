#pragma once

#include "models/SearchResult.h"
#include "services/llm/OllamaServiceFactory.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace qm {

struct EmailSearchOptions
{
    // How the prompt writes the messages' dates.
    QLocale locale;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
};

// What a search found, best first, how many messages it was to search, and
// how many the model was shown: fewer than that when the prompt had to be cut
// to the model's context.
struct EmailSearchResponse
{
    QList<SearchResult> results;
    qsizetype searchedCount = 0;
    qsizetype requestedCount = 0;
};

// A prompt ready to send: the messages it holds and the context it needs.
struct EmailSearchPrompt
{
    QString text;
    qsizetype searchedCount = 0;
    int contextSize = 0;
};

// Answers a free-text description of the mail the user looks for: the query
// and the candidate messages go into one prompt for the local model, whose
// "EMAIL_<index>: <score>" lines become the ranked hits. A follow-up searches
// the previous results and lists the earlier queries. The client is built
// afresh for every search from the settings of the moment; the prompt, which
// runs to megabytes for all loaded mail, is built on a worker. Holds no state.
class EmailSearchService
{
public:
    using Options = EmailSearchOptions;

    // The context the server is asked for stays within these bounds; a
    // prompt that would need more is cut to its first messages that fit.
    static constexpr int minContextSize = 8192;
    static constexpr int maxContextSize = 32768;

    explicit EmailSearchService(OllamaServiceFactory ollama, Options options = {});

    // Searches the first `searchScope` of `emails`, or the messages of
    // `previousResults` when given (the scope then plays no part), and
    // returns at most `maxResults` hits. An empty `emails` returns nothing
    // without asking the model. Failures of the model request are thrown
    // unchanged.
    [[nodiscard]] QCoro::Task<EmailSearchResponse> searchEmails(QString query, QList<Email> emails,
                                                                qsizetype searchScope, qsizetype maxResults,
                                                                std::optional<QList<SearchResult>> previousResults,
                                                                QStringList conversationHistory) const;

    // The prompt over as many leading messages of `emails` as fit the
    // largest context.
    [[nodiscard]] static EmailSearchPrompt buildSearchPrompt(const QString& query, const QList<Email>& emails,
                                                             const QStringList& conversationHistory,
                                                             const Options& options);

    // The hits the reply names among `emails`, best first, stable for equal
    // scores; empty when the reply says "NO_MATCHES" anywhere.
    [[nodiscard]] static QList<SearchResult> parseSearchResults(const QString& response, const QList<Email>& emails,
                                                                qsizetype maxResults);

    // A third of the prompt's UTF-8 bytes (about a token each) plus room for
    // the answer, in whole KiB, within the bounds above.
    [[nodiscard]] static int contextSizeFor(qsizetype promptBytes);

private:
    OllamaServiceFactory m_ollama;
    Options m_options;
};

} // namespace qm
