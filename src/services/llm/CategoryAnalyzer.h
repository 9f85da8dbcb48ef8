#pragma once

#include "models/CategorySuggestion.h"
#include "models/Email.h"
#include "models/EmailCategory.h"
#include "models/EmailList.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace qm {

class LLMProvider;
class OllamaService;

// Asks the local model for new categories from a sample of the user's mail.
// It keeps nothing between calls and changes nothing: the caller shows the
// suggestions and the user picks which become categories.
class CategoryAnalyzer
{
public:
    static constexpr qsizetype sampleSize = 100;

    // The analysis always goes to `ollama`, whatever provider the user chose;
    // by default the shared client of the local server's default endpoint.
    explicit CategoryAnalyzer(const OllamaService& ollama);
    CategoryAnalyzer();

    // The suggestions in the order of the model's array. `provider` only
    // decides whether the fall-back to the local server is logged. Errors of
    // the request (OllamaError, NetworkError, JsonDecodeError) and of decoding
    // the reply (JsonDecodeError) reach the caller unchanged. Keep the
    // analyzer and its client alive while the call runs.
    [[nodiscard]] QCoro::Task<QList<CategorySuggestion>> suggestCategories(
        const EmailList& emails, const QList<EmailCategory>& existingCategories, const LLMProvider& provider) const;

    [[nodiscard]] static QString buildAnalysisPrompt(const QList<Email>& emails,
                                                     const QList<EmailCategory>& existingCategories);
    // The text from the first "[" to the last "]", or all of it when there is none.
    [[nodiscard]] static QString extractJSON(const QString& reply);
    // Throws JsonDecodeError after logging the reply.
    [[nodiscard]] static QList<CategorySuggestion> parseCategorySuggestions(const QString& reply);

private:
    [[nodiscard]] QCoro::Task<QList<CategorySuggestion>> analyse(QString prompt) const;

    const OllamaService& m_ollama;
};

} // namespace qm
