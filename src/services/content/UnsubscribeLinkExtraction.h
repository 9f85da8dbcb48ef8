#pragma once

#include <QString>

#include <optional>

namespace qm {

// What the unsubscribe-link search reads from a message body: links found by
// fixed patterns, the model's prompt and reply, and the check that a link
// really occurs in the body (so a link the model made up is never offered).
// Pure functions, safe on any thread; they log to "unsubscribe".
namespace UnsubscribeLinkExtraction {

// The first link the patterns give, tried in order: a bare URL naming
// unsubscribe, opt-out, preferences or manage; an href naming unsubscribe or
// opt-out; the href of an anchor whose text speaks of unsubscribing (unwrapped
// when it is a redirect). Exactly as written in the body, entities included.
[[nodiscard]] std::optional<QString> extractUnsubscribeLinkSimple(const QString& body);

// The destination a redirect link carries in one of its usual query
// parameters, when that begins with "http".
[[nodiscard]] std::optional<QString> extractRedirectUrl(const QString& link);

// Accepts an http(s) link that occurs verbatim in the body and either names
// unsubscribing itself or sits on a known tracking host as the href of an
// anchor whose text speaks of unsubscribing.
[[nodiscard]] bool validateLink(const QString& link, const QString& body);

// The accepted link as a browser would read it from the markup: "&amp;" and
// the other character references decoded.
[[nodiscard]] QString decodeCharacterReferences(const QString& link);

// The pattern link of `body` that passes validation, decoded; none otherwise.
[[nodiscard]] std::optional<QString> acceptedPatternLink(const QString& body);

// The prompt asking the model for the link among the last 5000 characters
// of the body.
[[nodiscard]] QString buildModelPrompt(const QString& body);

// The first http(s) URL of the model's reply; none for "NO_LINK_FOUND", an
// empty reply or a reply without one.
[[nodiscard]] std::optional<QString> linkFromModelReply(const QString& reply);

// The reply's link when it passes validation for `body`, decoded.
[[nodiscard]] std::optional<QString> acceptedModelLink(const QString& reply, const QString& body);

} // namespace UnsubscribeLinkExtraction

} // namespace qm
