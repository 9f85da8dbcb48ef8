/*
 * Searches a sender's newest messages one at a time for an unsubscribe link. Each message goes
 * through the patterns first and to the model only when they find nothing, and an older message is
 * reached only when the newer ones gave no link. Selection, pattern search, prompt building and
 * reply checking are awaited as background tasks that own copies of their data; the model request
 * is awaited directly. The first model failure is remembered across messages.
 */
#include "services/newsletters/UnsubscribeService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Error.h"
#include "models/Email.h"
#include "services/content/UnsubscribeLinkExtraction.h"
#include "services/llm/OllamaService.h"

#include <algorithm>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr double patternConfidence = 1.0;
constexpr double modelConfidence = 0.9;

QList<Email> newestFrom(const QString& senderAddress, const EmailList& emails, int maxEmailsToCheck)
{
    const QString key = senderAddress.toLower();
    QList<Email> fromSender;
    for (const Email& email : emails) {
        if (email.from.address.toLower() == key)
            fromSender.append(email);
    }
    // Stable, so messages with the same received time keep their given order and a repeated search
    // picks the same ones.
    std::stable_sort(fromSender.begin(), fromSender.end(),
                     [](const Email& a, const Email& b) { return a.receivedDate > b.receivedDate; });
    // A negative length would make mid return everything to the end; clamping to 0 makes a limit
    // of -1 select nothing.
    return fromSender.mid(0, std::max(maxEmailsToCheck, 0));
}

} // namespace

UnsubscribeService::UnsubscribeService(OllamaServiceFactory ollama)
    : m_ollama(std::move(ollama))
{
}

// Arguments are taken by value because the coroutine goes on after its first suspension, when a
// caller's reference may be gone. m_ollama is read after that point too, so the service must still
// exist then.
QCoro::Task<UnsubscribeLinkResult> UnsubscribeService::findUnsubscribeLink(QString senderAddress, EmailList emails,
                                                                           int maxEmailsToCheck) const
{
    AppLogger::general().info(u"Finding unsubscribe link for: %1"_s, senderAddress);
    auto select = [senderAddress, emails = std::move(emails), maxEmailsToCheck] {
        return newestFrom(senderAddress, emails, maxEmailsToCheck);
    };
    const QList<Email> candidates = co_await runInBackground(std::move(select));
    if (candidates.isEmpty())
        co_return UnsubscribeLinkResult::notFound(QString::fromUtf16(noEmailsReason));

    const OllamaService ollama = m_ollama();
    const CancelToken uncancelled;
    // Doubles as the switch that turns the model off and as the message of the final error.
    std::optional<QString> modelFailure;
    for (const Email& email : candidates) {
        auto patterns = [body = email.body] { return UnsubscribeLinkExtraction::acceptedPatternLink(body); };
        const std::optional<QString> patternLink = co_await runInBackground(std::move(patterns));
        if (patternLink) {
            AppLogger::general().info(u"Found unsubscribe link via regex: %1"_s, pub(*patternLink));
            co_return UnsubscribeLinkResult::found(*patternLink, patternConfidence, email.id);
        }
        if (modelFailure)
            continue;
        auto buildPrompt = [body = email.body] { return UnsubscribeLinkExtraction::buildModelPrompt(body); };
        const QString prompt = co_await runInBackground(std::move(buildPrompt));
        QString reply;
        try {
            reply = co_await ollama.generate(prompt, uncancelled);
        } catch (const std::exception& failure) {
            // A server that failed once is not asked again for every further
            // message; the patterns still run.
            modelFailure = errorDescription(failure);
            AppLogger::general().error(u"LLM extraction failed: %1"_s, *modelFailure);
            continue;
        }
        // The reply is checked against the body, since a model can make up a link.
        auto check = [reply, body = email.body] { return UnsubscribeLinkExtraction::acceptedModelLink(reply, body); };
        const std::optional<QString> modelLink = co_await runInBackground(std::move(check));
        if (modelLink) {
            AppLogger::general().info(u"Found unsubscribe link via LLM: %1"_s, pub(*modelLink));
            co_return UnsubscribeLinkResult::found(*modelLink, modelConfidence, email.id);
        }
    }
    AppLogger::general().error(u"No unsubscribe link found for: %1"_s, senderAddress);
    // Messages after the failure were not shown to the model, so "not found" would claim too much.
    // If the request for the second of three messages fails and the patterns find nothing, the
    // result is that error.
    if (modelFailure)
        co_return UnsubscribeLinkResult::error(*modelFailure);
    co_return UnsubscribeLinkResult::notFound(QString::fromUtf16(noLinkReason));
}

} // namespace qm
