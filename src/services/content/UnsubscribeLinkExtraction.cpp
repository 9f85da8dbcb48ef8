/*
 * Finds an unsubscribe link by two routes that share one gate: fixed patterns run over the body,
 * or a URL picked out of a model's reply. Either candidate must pass `validateLink` against the
 * body, and only then are its character references decoded, because the check looks for the link
 * in the markup's own spelling. A link found through its anchor text is first unwrapped to the
 * destination in its query, if it has one. Expressions and tables are constants or built once on
 * first use, so calls do not affect each other.
 */
#include "services/content/UnsubscribeLinkExtraction.h"

#include "core/AppLogger.h"
#include "core/Graphemes.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <array>

using namespace Qt::StringLiterals;

namespace qm::UnsubscribeLinkExtraction {

namespace {

constexpr qsizetype promptBodyCharacters = 5000;

constexpr QRegularExpression::PatternOptions caseless = QRegularExpression::CaseInsensitiveOption
                                                        | QRegularExpression::UseUnicodePropertiesOption;

// The two halves of an anchor pattern; the escaped link goes between them, directly inside the
// href quotes.
const QString anchorContextHead = uR"re(<a[^>]+href\s*=\s*["'])re"_s;
const QString anchorContextTail = uR"re(["'][^>]*>([^<]*(?:unsubscribe|opt.?out|manage.?preference)[^<]*)</a>)re"_s;

// Entries must be lower-case, since they are looked for in a lower-cased copy of the link.
constexpr std::array<QStringView, 6> keywords{u"unsubscribe", u"optout", u"opt-out",
                                              u"preferences", u"manage", u"remove"};

// Host labels and domains that stand between a newsletter and its real
// pages: generic tracking prefixes, bulk-mail click trackers, shorteners
// and a social network's outbound redirector.
constexpr std::array<QStringView, 15> trackingHosts{
    u"link.",     u"click.",          u"track.",       u"email.",      u"go.",
    u"redirect.", u"list-manage.com", u"sendgrid.net", u"mailgun.org", u"exct.net",
    u"rs6.net",   u"mailchi.mp",      u"bit.ly",       u"lnkd.in",     u"l.facebook.com",
};

// Lower-case names in order of preference: `extractRedirectUrl` tries each on the whole query
// before it turns to the next.
constexpr std::array<QStringView, 7> redirectParameters{u"redirect",    u"url",  u"u",   u"target",
                                                        u"destination", u"goto", u"next"};

struct LinkPattern
{
    QRegularExpression expression;
    // Set for the anchor-text pattern, where the wording is in the visible text and the href may
    // be a mere redirect.
    bool unwrapsRedirects;
};

const std::array<LinkPattern, 3>& linkPatterns()
{
    static const std::array patterns{
        LinkPattern{QRegularExpression(
                        uR"re(https?://[^\s<>"']+(?:unsubscribe|opt-?out|preferences|manage)[^\s<>"']*)re"_s, caseless),
                    false},
        LinkPattern{
            QRegularExpression(uR"re(href\s*=\s*["']([^"']+(?:unsubscribe|opt-?out)[^"']*?)["'])re"_s, caseless),
            false},
        LinkPattern{
            QRegularExpression(
                uR"re(<a[^>]+href\s*=\s*["']([^"']+)["'][^>]*>(?:[^<]*(?:unsubscribe|opt.?out|manage.?preference)[^<]*)</a>)re"_s,
                caseless),
            true},
    };
    return patterns;
}

QString cleanedCandidate(const QRegularExpressionMatch& match)
{
    // The bare-URL pattern has no capture group, so its whole match is the link; the href patterns
    // capture the link as group 1.
    QString candidate = match.lastCapturedIndex() >= 1 ? match.captured(1) : match.captured(0);
    candidate = candidate.trimmed();
    candidate.remove(u'"');
    candidate.remove(u'\'');
    return candidate;
}

// Goes through the matches until one begins with "http", so a mailto: or relative href does not
// hide a web link further down.
std::optional<QString> firstCandidate(const QRegularExpression& pattern, const QString& body)
{
    for (auto it = pattern.globalMatch(body); it.hasNext();) {
        const QString candidate = cleanedCandidate(it.next());
        if (candidate.startsWith(u"http"))
            return candidate;
    }
    return std::nullopt;
}

// None when the text holds a stray "%" or does not decode to UTF-8.
std::optional<QString> strictlyPercentDecoded(const QString& text)
{
    // Finds a "%" without two hex digits after it: "50%off" is refused, "a%20b" is not.
    static const QRegularExpression strayPercent(uR"(%(?![0-9A-Fa-f]{2}))"_s);
    if (strayPercent.match(text).hasMatch())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding happens as the result is converted to QString, so the error flag means something
    // only after this line.
    const QString decoded = utf8(QByteArray::fromPercentEncoding(text.toUtf8()));
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

bool hasWebScheme(const QString& link)
{
    return link.startsWith(u"http://") || link.startsWith(u"https://");
}

bool namesUnsubscribing(const QString& link)
{
    const QString lower = link.toLower();
    return std::any_of(keywords.cbegin(), keywords.cend(), [&lower](QStringView k) { return lower.contains(k); });
}

bool isTrackingHost(const QUrl& url)
{
    // Entries match anywhere in the host: "click." accepts "click.news.example.com".
    const QString host = url.host().toLower();
    return std::any_of(trackingHosts.cbegin(), trackingHosts.cend(),
                       [&host](QStringView entry) { return host.contains(entry); });
}

bool hasUnsubscribeAnchor(const QString& link, const QString& body)
{
    // Links hold characters such as "?" and "." that mean something in a pattern; escaping makes
    // them match literally.
    const QRegularExpression anchor(anchorContextHead + QRegularExpression::escape(link) + anchorContextTail, caseless);
    return anchor.isValid() && anchor.match(body).hasMatch();
}

// Takes the text between "&" and ";". For "#x26" the digits "26" are read in base 16, giving 38,
// which is "&"; "#38" gives the same in base 10. Names are matched with their letter case, and an
// unknown one gives none.
std::optional<QString> decodedReference(QStringView name)
{
    static const QHash<QString, QString> named{
        {u"amp"_s, u"&"_s}, {u"lt"_s, u"<"_s}, {u"gt"_s, u">"_s}, {u"quot"_s, u"\""_s}, {u"apos"_s, u"'"_s},
    };
    if (!name.startsWith(u'#'))
        return named.contains(name.toString()) ? std::optional(named.value(name.toString())) : std::nullopt;
    const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
    bool ok = false;
    const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    // Zero, surrogate halves and numbers beyond the Unicode range are not characters. The limit
    // matters because seven decimal digits can reach 9999999, while the last code point is
    // 1114111.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    const char32_t character = code;
    return QString::fromUcs4(&character, 1);
}

} // namespace

std::optional<QString> extractUnsubscribeLinkSimple(const QString& body)
{
    for (const LinkPattern& pattern : linkPatterns()) {
        // The first pattern with a candidate settles the search: later patterns are not tried,
        // even if the link then fails validation.
        const std::optional<QString> candidate = firstCandidate(pattern.expression, body);
        if (!candidate)
            continue;
        if (!pattern.unwrapsRedirects)
            return candidate;
        if (const std::optional<QString> destination = extractRedirectUrl(*candidate)) {
            AppLogger::unsubscribe().debug(u"Decoded tracking URL: %1 -> %2"_s, pub(*candidate), pub(*destination));
            return destination;
        }
        return candidate;
    }
    return std::nullopt;
}

std::optional<QString> extractRedirectUrl(const QString& link)
{
    // The href comes from markup, where "&amp;" separates the parameters.
    const QUrl url(decodeCharacterReferences(link), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
    for (const QStringView parameter : redirectParameters) {
        for (const QString& item : items) {
            const qsizetype equals = item.indexOf(u'=');
            // Without "=" the index is -1 and `left` returns the whole item, which then counts as
            // a name with an empty value.
            const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
            if (name.toLower() != parameter)
                continue;
            const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.sliced(equals + 1).toUtf8());
            // Some links are encoded twice: "https%253A" becomes "https%3A" above and "https:"
            // here. If the second decoding fails, the value decoded once is kept.
            if (value.startsWith(u"http"))
                return strictlyPercentDecoded(value).value_or(value);
            // Only the first item of a given name is considered; if its value is no web link, the
            // search moves to the next name.
            break;
        }
    }
    return std::nullopt;
}

bool validateLink(const QString& link, const QString& body)
{
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || !hasWebScheme(link)) {
        AppLogger::unsubscribe().error(u"Invalid URL format: %1"_s, link);
        return false;
    }
    // A verbatim comparison, so the link must not be decoded yet: one with "&" would not be found
    // in a body that spells it "&amp;".
    if (!body.contains(link)) {
        AppLogger::unsubscribe().error(u"Link not found in email body - possible fabrication! Link: %1"_s, pub(link));
        return false;
    }
    // A keyword anywhere in the link, query included, is enough; the host and the anchor text
    // matter only to links without one.
    if (namesUnsubscribing(link)) {
        AppLogger::unsubscribe().info(u"Link validated (contains keywords): %1"_s, pub(link));
        return true;
    }
    if (!isTrackingHost(url)) {
        AppLogger::unsubscribe().error(u"Link doesn't contain unsubscribe keywords or known tracking domain: %1"_s,
                                       pub(link));
        return false;
    }
    if (hasUnsubscribeAnchor(link, body)) {
        AppLogger::unsubscribe().info(u"Link validated (tracking domain with unsubscribe context): %1"_s, pub(link));
        return true;
    }
    AppLogger::unsubscribe().error(u"Tracking domain link but no unsubscribe context found: %1"_s, pub(link));
    return false;
}

QString decodeCharacterReferences(const QString& link)
{
    static const QRegularExpression reference(uR"(&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]+);)"_s);
    // Builds the result in one pass, with `copied` marking the end of the input already taken
    // over. Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    QString decoded;
    qsizetype copied = 0;
    for (auto it = reference.globalMatch(link); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<QString> character = decodedReference(match.capturedView(1));
        // An unknown reference leaves `copied` where it is, so its text goes over unchanged with
        // the next piece or the tail.
        if (!character)
            continue;
        decoded += QStringView(link).sliced(copied, match.capturedStart() - copied);
        decoded += *character;
        copied = match.capturedEnd();
    }
    decoded += QStringView(link).sliced(copied);
    return decoded;
}

std::optional<QString> acceptedPatternLink(const QString& body)
{
    const std::optional<QString> link = extractUnsubscribeLinkSimple(body);
    if (!link || !validateLink(*link, body))
        return std::nullopt;
    return decodeCharacterReferences(*link);
}

QString buildModelPrompt(const QString& body)
{
    static const QString opening = uR"(You are an unsubscribe link extraction assistant.

CRITICAL RULES:
1. Extract ONLY the unsubscribe link that ACTUALLY EXISTS in the email below
2. If no unsubscribe link exists, return exactly: "NO_LINK_FOUND"
3. NEVER create, guess, or fabricate a link
4. The link must be a complete URL starting with http:// or https://
5. Look for these patterns:
   - URLs containing: "unsubscribe", "opt out", "opt-out", "manage preferences"
   - Links where the VISIBLE TEXT says "unsubscribe" even if the href is a tracking URL
   - Common tracking domains: link.*, click.*, track.*, email.*, go.*, redirect.*
6. IMPORTANT: Many newsletters use tracking URLs like:
   - https://track.example.com/click?redirect=https://unsubscribe.example.com
   - https://link.example.com/xyz (where link TEXT is "unsubscribe")
   Extract the HREF value even if it doesn't contain "unsubscribe" if the link text does!

EMAIL BODY (last 5000 characters):
)"_s;
    static const QString closing = uR"(

Return ONLY the unsubscribe URL (can be a tracking URL) or "NO_LINK_FOUND". Nothing else.)"_s;
    // Joined with "+" and not `arg`, so a "%1" in the mail stays plain text.
    return opening + Graphemes::suffix(body, promptBodyCharacters) + closing;
}

std::optional<QString> linkFromModelReply(const QString& reply)
{
    // The URL ends at white space, a quote, an angle bracket or a backtick, so one the model put
    // in quotes or backticks comes out bare.
    static const QRegularExpression url(uR"re(https?://[^\s<>"'`]+)re"_s,
                                        QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = reply.trimmed();
    // Only a reply that consists of the marker alone stops here; one with more text is still
    // searched for a URL.
    if (trimmed.isEmpty() || trimmed == u"NO_LINK_FOUND")
        return std::nullopt;
    const QRegularExpressionMatch match = url.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

std::optional<QString> acceptedModelLink(const QString& reply, const QString& body)
{
    const std::optional<QString> link = linkFromModelReply(reply);
    // The link is checked against the full body, not just the part the prompt contained.
    if (!link || !validateLink(*link, body))
        return std::nullopt;
    return decodeCharacterReferences(*link);
}

} // namespace qm::UnsubscribeLinkExtraction
