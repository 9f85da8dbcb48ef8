/*
 * Runs a fixed series of checks over one message and condenses the signals they raise into a
 * single risk level. analyzeEmail derives the sender's domain once and hands it to the checks that
 * compare domains; each check appends its findings to one shared list, which aggregateRisk then
 * weighs. Order matters in one place: checkBrandImpersonation looks in that list for the signal of
 * checkDisplayNameSpoofing, so it has to run after it. The phrase tables are searched for in
 * lower-cased text, so their entries must be lower case.
 */
#include "services/phishing/PhishingDetectionService.h"

#include "services/content/HTMLImageDetectionService.h"
#include "services/content/LinkExtractionService.h"
#include "services/phishing/PhishingBrandDatabase.h"

#include <algorithm>
#include <array>

namespace qm::PhishingDetectionService {

namespace {

using namespace Qt::StringLiterals;
namespace Brands = PhishingBrandDatabase;

// Searched in this order, and only the first phrase found is reported, however many occur.
const std::array urgencyPhrases{
    u"account suspended"_s,
    u"account has been suspended"_s,
    u"verify your account immediately"_s,
    u"verify now"_s,
    u"action required immediately"_s,
    u"immediate action required"_s,
    u"your account will be closed"_s,
    u"your account will be locked"_s,
    u"unauthorized access"_s,
    u"unauthorized activity"_s,
    u"suspicious activity detected"_s,
    u"confirm your identity immediately"_s,
    u"failure to respond will result in"_s,
    u"within 24 hours"_s,
    u"within 48 hours"_s,
};

// Some entries overlap the urgency phrases on purpose of neither table being exclusive: a body
// with "verify your account immediately" raises a signal from each, and two medium signals already
// make the risk high.
const std::array credentialPhrases{
    u"verify your account"_s,     u"confirm your credentials"_s,     u"update your payment"_s,
    u"update your billing"_s,     u"confirm your password"_s,        u"enter your password"_s,
    u"verify your identity"_s,    u"confirm your social security"_s, u"enter your ssn"_s,
    u"update your credit card"_s, u"verify your payment method"_s,   u"confirm your bank account"_s,
};

const std::array trackingPixelMarkers{
    uR"(width="1")"_s, u"width='1'"_s,  uR"(height="1")"_s, u"height='1'"_s,
    u"width:1px"_s,    u"height:1px"_s, u"width: 1px"_s,    u"height: 1px"_s,
};

using Signals = QList<PhishingSignal>;

// The longest address mail can be delivered to: a local part of 64 and a
// domain of 253 characters.
constexpr qsizetype longestLocalPart = 64;
constexpr qsizetype longestDomain = 253;
// 64 + 1 for the "@" + 253 = 318 characters.
constexpr qsizetype longestAddress = longestLocalPart + 1 + longestDomain;

// The domain of an address text, bracketed form included; empty without "@"
// and for an address longer than mail allows. Only the text's last
// characters can hold such an address, so a hostile length is judged from
// them alone.
QString extractDomain(const QString& text)
{
    // The 2 extra characters leave room for the angle brackets, so at most 320 are examined.
    const QStringView tail = QStringView(text).right(longestAddress + 2);
    QStringView address = tail;
    const qsizetype open = tail.lastIndexOf(u'<');
    const qsizetype close = tail.lastIndexOf(u'>');
    // The last bracket pair wins, which skips a display name in front. Without a pair, a text
    // longer than the 320 characters kept cannot be a single address and gives nothing.
    if (open >= 0 && close > open)
        address = tail.mid(open + 1, close - open - 1);
    else if (tail.size() < text.size())
        return {};
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0 || at > longestLocalPart || address.size() - at - 1 > longestDomain)
        return {};
    return address.mid(at + 1).toString().toLower();
}

// Mail is mostly sent from a subdomain ("email.shop.example") and links to
// the main site, bounces to another subdomain, or, for a brand, to its other
// domains ("amazon.co.uk" to "amazon.com"): none of that is foreign.
bool sameOrganisation(const QString& domain, const QString& senderDomain)
{
    return domain == senderDomain || Brands::organisationDomain(domain) == Brands::organisationDomain(senderDomain)
           || Brands::belongsToSendersBrand(domain, senderDomain);
}

// Only the exact listed name counts, not its subdomains, unlike belongsTo.
bool isKnownESP(const QString& domain)
{
    return Brands::knownESPs().contains(domain.toLower());
}

// `text` must already be lower-cased by the caller, as the comparison itself respects case.
std::optional<QString> firstContained(const QString& text, const auto& phrases)
{
    const auto it =
        std::find_if(phrases.begin(), phrases.end(), [&text](const QString& phrase) { return text.contains(phrase); });
    return it == phrases.end() ? std::nullopt : std::optional(*it);
}

// Raises a signal when the name mentions a brand but the domain is neither the brand's nor a
// listed sending service. "PayPal Support" from "pay.example" is reported; from "mail.paypal.com"
// it is not.
void checkDisplayNameSpoofing(const Email& email, const QString& senderDomain, Signals& out)
{
    const auto brand = Brands::matchesBrand(email.from.name.value_or(QString()));
    // Brands send from subdomains of their own domains too (account.example.com).
    if (!brand || Brands::belongsTo(senderDomain, brand->domains) || isKnownESP(senderDomain))
        return;
    out.append({PhishingSignalType::displayNameSpoofing, PhishingSeverity::high,
                u"Display name contains '%1' but sent from %2"_s.arg(brand->brandName, senderDomain)});
}

void checkReplyToMismatch(const Email& email, const QString& senderDomain, Signals& out)
{
    if (!email.replyTo || email.replyTo->isEmpty())
        return;
    const QString domain = extractDomain(*email.replyTo);
    // An address that yields no domain is no evidence of a mismatch. A sending service gets no
    // exemption here, in contrast to the Return-Path check.
    if (domain.isEmpty() || sameOrganisation(domain, senderDomain))
        return;
    out.append({PhishingSignalType::replyToMismatch, PhishingSeverity::medium,
                u"Reply-To domain (%1) differs from sender domain (%2)"_s.arg(domain, senderDomain)});
}

void checkEnvelopeMismatch(const Email& email, const QString& senderDomain, Signals& out)
{
    if (!email.returnPath || email.returnPath->isEmpty())
        return;
    const QString domain = extractDomain(*email.returnPath);
    // Bounces of mail sent through a bulk-mail service commonly return to that service, so its
    // domain is accepted.
    if (domain.isEmpty() || sameOrganisation(domain, senderDomain) || isKnownESP(domain))
        return;
    out.append({PhishingSignalType::envelopeMismatch, PhishingSeverity::medium,
                u"Return-Path domain (%1) differs from sender domain (%2)"_s.arg(domain, senderDomain)});
}

void checkAuthenticationFailure(const Email& email, Signals& out)
{
    if (!email.authenticationResults || email.authenticationResults->isEmpty())
        return;
    const QString results = email.authenticationResults->toLower();
    const std::array<std::pair<QString, QString>, 3> markers{{
        {u"spf=fail"_s, u"SPF authentication failed"_s},
        {u"dkim=fail"_s, u"DKIM authentication failed"_s},
        {u"dmarc=fail"_s, u"DMARC authentication failed"_s},
    }};
    // Each failed method adds its own signal, so failing SPF and DMARC gives two. Only a plain
    // "fail" matches; "spf=softfail" does not contain "spf=fail".
    for (const auto& [marker, description] : markers) {
        if (results.contains(marker))
            out.append({PhishingSignalType::authenticationFailure, PhishingSeverity::high, description});
    }
}

void checkHomoglyphDomain(const QString& senderDomain, Signals& out)
{
    const auto lookAlike = Brands::isHomoglyphOfKnownBrand(senderDomain);
    if (!lookAlike)
        return;
    out.append(
        {PhishingSignalType::homoglyphDomain, PhishingSeverity::high,
         u"Domain '%1' resembles '%2' (%3)"_s.arg(senderDomain, lookAlike->legitimateDomain, lookAlike->brandName)});
}

void checkLinkDomainMismatch(const Email& email, const QString& senderDomain, Signals& out)
{
    const qsizetype linkCount = email.extractedLinkDomains.size();
    // Needed for more than speed: with no links the threshold below is (0 + 1) / 2 = 0, and zero
    // foreign domains would reach it.
    if (linkCount == 0)
        return;
    QStringList foreign;
    for (const QString& domain : email.extractedLinkDomains) {
        if (!sameOrganisation(domain, senderDomain) && !isKnownESP(domain))
            foreign.append(domain);
    }
    // The threshold is half of the domains, rounded up: 1 of 1, 2 of 3, 2 of 4. Below it, a few
    // outside links are tolerated.
    if (foreign.size() < (linkCount + 1) / 2)
        return;
    out.append({PhishingSignalType::linkDomainMismatch, PhishingSeverity::high,
                u"Links point to domains different from sender: "_s + foreign.mid(0, 3).join(u", "_s)});
}

// Stops at the first suspicious link, so a message full of short links still adds one medium
// signal and cannot reach high risk by their number.
void checkURLObfuscation(const Email& email, Signals& out)
{
    for (const QString& link : LinkExtractionService::extractLinks(email.body)) {
        const auto domain = LinkExtractionService::extractDomain(link);
        if (domain && Brands::urlShortenerDomains().contains(*domain)) {
            out.append({PhishingSignalType::urlObfuscation, PhishingSeverity::medium,
                        u"URL shortener detected: "_s + *domain});
            return;
        }
        // Counts percent signs, one for each escaped byte. A link with two "%20" passes; four
        // escapes are reported.
        if (link.count(u'%') >= 4) {
            out.append(
                {PhishingSignalType::urlObfuscation, PhishingSeverity::medium, u"Heavily encoded URL detected"_s});
            return;
        }
    }
}

void checkUrgencyLanguage(const Email& email, Signals& out)
{
    // The space keeps the subject's last word apart from the body's first. A phrase may span the
    // two: subject "Verify" and body "now" give "verify now".
    const QString text = (email.subject + u' ' + email.body).toLower();
    if (const auto phrase = firstContained(text, urgencyPhrases)) {
        out.append({PhishingSignalType::urgencyLanguage, PhishingSeverity::medium,
                    u"Urgency language detected: '%1'"_s.arg(*phrase)});
    }
}

void checkBrandImpersonation(const Email& email, Signals& out)
{
    const bool spoofingDetected = std::any_of(out.begin(), out.end(), [](const PhishingSignal& signal) {
        return signal.type == PhishingSignalType::displayNameSpoofing;
    });
    if (!spoofingDetected || email.extractedLinkDomains.isEmpty())
        return;
    // The signal stores no brand, so it is looked up again; the same name gives the same brand as
    // in the spoofing check.
    const auto brand = Brands::matchesBrand(email.from.name.value_or(QString()));
    if (!brand)
        return;
    const bool linksToBrand =
        std::any_of(email.extractedLinkDomains.begin(), email.extractedLinkDomains.end(),
                    [&brand](const QString& domain) { return Brands::belongsTo(domain, brand->domains); });
    // One link to the brand is enough to drop the suspicion, whatever the other links are.
    if (linksToBrand)
        return;
    out.append({PhishingSignalType::brandImpersonation, PhishingSeverity::high,
                u"Claims to be %1 but no links point to %2"_s.arg(brand->brandName, brand->domains.first())});
}

void checkCredentialRequest(const Email& email, Signals& out)
{
    // Only the body is searched, not the subject as in the urgency check.
    if (const auto phrase = firstContained(email.body.toLower(), credentialPhrases)) {
        out.append({PhishingSignalType::credentialRequest, PhishingSeverity::medium,
                    u"Credential request detected: '%1'"_s.arg(*phrase)});
    }
}

void checkTrackingPixel(const Email& email, Signals& out)
{
    // Without an image source the size markers prove nothing, since other elements can carry them
    // too.
    if (HTMLImageDetectionService::extractImageSources(email.body).isEmpty())
        return;
    const QString body = email.body.toLower();
    // A single width or height marker is enough; the two are not checked together.
    if (firstContained(body, trackingPixelMarkers)) {
        out.append(
            {PhishingSignalType::trackingPixel, PhishingSeverity::low, u"Tracking pixel detected (1x1 image)"_s});
    }
}

} // namespace

Analysis analyzeEmail(const Email& email)
{
    // Empty when the address has no usable domain; the checks still run with it.
    const QString senderDomain = extractDomain(email.from.address);
    Signals found;
    checkDisplayNameSpoofing(email, senderDomain, found);
    checkReplyToMismatch(email, senderDomain, found);
    checkEnvelopeMismatch(email, senderDomain, found);
    checkAuthenticationFailure(email, found);
    checkHomoglyphDomain(senderDomain, found);
    checkLinkDomainMismatch(email, senderDomain, found);
    checkURLObfuscation(email, found);
    checkUrgencyLanguage(email, found);
    checkBrandImpersonation(email, found);
    checkCredentialRequest(email, found);
    checkTrackingPixel(email, found);
    return {found, aggregateRisk(found)};
}

PhishingRisk aggregateRisk(const QList<PhishingSignal>& signals)
{
    if (signals.isEmpty())
        return PhishingRisk::none;
    const auto count = [&signals](PhishingSeverity severity) {
        return std::count_if(signals.begin(), signals.end(),
                             [severity](const PhishingSignal& signal) { return signal.severity == severity; });
    };
    const auto mediums = count(PhishingSeverity::medium);
    // One high signal or two medium ones suffice: a Reply-To mismatch together with an urgency
    // phrase is high, though either alone is medium.
    if (count(PhishingSeverity::high) > 0 || mediums > 1)
        return PhishingRisk::high;
    if (mediums == 1 || count(PhishingSeverity::low) > 1)
        return PhishingRisk::medium;
    // For a list from analyzeEmail this means a lone tracking pixel, the one check that raises a
    // low signal, and it does so at most once.
    return PhishingRisk::low;
}

} // namespace qm::PhishingDetectionService
