/*
 * Decides whether a domain belongs to a listed brand or sending service, and whether one that does
 * not imitates a brand. The tables are built on first use and then shared unchanged.
 * compiledBrands and legitimateDomains are derived from knownBrands and keep pointers into it, so
 * that list must never be changed or rebuilt while the process runs. isHomoglyphOfKnownBrand
 * clears genuine domains first, then compares the rest with each legitimate domain by edit
 * distance and by character swaps. Comparisons are between lower-case texts, and helpers such as
 * belongsTo expect their caller to have lower-cased the domain.
 */
#include "services/phishing/PhishingBrandDatabase.h"

#include "platform/PublicSuffixList.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace qm::PhishingBrandDatabase {

namespace {

using namespace Qt::StringLiterals;

struct HomoglyphSubstitution
{
    QString find;
    QString replacement;
};

// Each pair is listed in both directions because the swap is applied to the domain under test,
// never to the brand's. "arnazon.com" needs "rn" to "m" to become "amazon.com"; a brand domain
// that itself held "rn" would need the reverse.
const std::array<HomoglyphSubstitution, 8>& homoglyphSubstitutions()
{
    static const std::array<HomoglyphSubstitution, 8> pairs{{
        {u"rn"_s, u"m"_s},
        {u"m"_s, u"rn"_s},
        {u"1"_s, u"l"_s},
        {u"l"_s, u"1"_s},
        {u"0"_s, u"o"_s},
        {u"o"_s, u"0"_s},
        {u"vv"_s, u"w"_s},
        {u"w"_s, u"vv"_s},
    }};
    return pairs;
}

struct CompiledBrand
{
    // Points into the static list of knownBrands; not owned here.
    const Brand* brand;
    QRegularExpression pattern;
};

const std::vector<CompiledBrand>& compiledBrands()
{
    static const std::vector<CompiledBrand> compiled = [] {
        std::vector<CompiledBrand> result;
        for (const Brand& brand : knownBrands()) {
            // The key is escaped so that its characters are matched literally. The word boundaries
            // let "ups" match in "UPS Delivery" but not in "groups", and Unicode properties make
            // accented letters count as part of a word.
            QRegularExpression pattern(u"\\b"_s + QRegularExpression::escape(brand.key) + u"\\b"_s,
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
            if (pattern.isValid())
                result.push_back({&brand, std::move(pattern)});
        }
        return result;
    }();
    return compiled;
}

// Splits text into user-perceived characters, so that a letter followed by a combining accent is
// one element and costs one edit, not two.
QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The end of the text is itself a boundary, so the last cluster is added inside the loop and
    // nothing is left over after it.
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

bool isOrIsUnder(const QString& domain, const QString& listed)
{
    // The dot in front matters: "mail.apple.com" lies under "apple.com", while "notapple.com"
    // merely ends with the same letters.
    return domain == listed || domain.endsWith(u'.' + listed);
}

// Real, widely used domains outside the tables that happen to sit within a
// character or two of a brand's domain.
const QStringList& otherGenuineDomains()
{
    static const QStringList domains{u"ymail.com"_s, u"github.io"_s};
    return domains;
}

// Brand domains where anyone may hold an address.
const QSet<QString>& personalMailboxDomains()
{
    static const QSet<QString> domains{u"icloud.com"_s, u"outlook.com"_s, u"hotmail.com"_s,
                                       u"live.com"_s,   u"gmail.com"_s,   u"googlemail.com"_s};
    return domains;
}

const PublicSuffixList& publicSuffixes()
{
    static const PublicSuffixList list;
    return list;
}

// Only what the tables list: a brand's name registered under a suffix they
// do not list (amazon.tk) belongs to whoever registered it.
bool isGenuineDomain(const QString& domain)
{
    if (belongsTo(domain, otherGenuineDomains()))
        return true;
    const bool ofBrand = std::any_of(knownBrands().begin(), knownBrands().end(),
                                     [&domain](const Brand& brand) { return belongsTo(domain, brand.domains); });
    // The set is walked instead of looked up, because contains would miss a subdomain such as
    // "em.sendgrid.net".
    return ofBrand || std::any_of(knownESPs().begin(), knownESPs().end(), [&domain](const QString& listed) {
               return isOrIsUnder(domain, listed);
           });
}

// Levenshtein distance kept in two rows instead of a full table. While row i is filled,
// previous[j] holds the distance between the first i - 1 elements of `first` and the first j of
// `second`. For "paypa1" and "paypal" only the last element differs, so the result is 1.
int editDistance(const QStringList& first, const QStringList& second)
{
    if (first.isEmpty())
        return int(second.size());
    if (second.isEmpty())
        return int(first.size());
    std::vector<int> previous(second.size() + 1);
    std::vector<int> current(second.size() + 1);
    // Row zero: building j elements out of nothing takes j insertions.
    for (qsizetype j = 0; j <= second.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= first.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= second.size(); ++j) {
            const int substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
            // The cheapest of dropping an element of `first`, inserting one of `second`, and
            // matching or substituting the two.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // The finished row becomes `previous`; the old values now in `current` are overwritten in
        // the next round. After the last swap the answer is therefore in `previous`.
        std::swap(previous, current);
    }
    return previous[second.size()];
}

// A legitimate domain as the look-alike check compares against it, split
// into characters once for the life of the process rather than per message.
struct LegitimateDomain
{
    const Brand* brand;
    QString domain;
    // Whether the part before the first dot is longer than 4 characters, which allows the edit
    // distance test. Two edits are too many for short names: "dell.com" is only two away from
    // "dhl.com".
    bool longFirstLabel;
    QStringList characters;
};

const std::vector<LegitimateDomain>& legitimateDomains()
{
    static const std::vector<LegitimateDomain> domains = [] {
        std::vector<LegitimateDomain> result;
        for (const Brand& brand : knownBrands()) {
            for (const QString& domain : brand.domains)
                result.push_back({&brand, domain, domain.section(u'.', 0, 0).size() > 4, graphemes(domain)});
        }
        return result;
    }();
    return domains;
}

// `characters` must be graphemes(domain), which the caller computes once for all comparisons.
// `domain` must not be genuine: a swap whose characters do not occur leaves the text as it is, so
// a legitimate domain would match itself.
bool imitates(const QString& domain, const QStringList& characters, const LegitimateDomain& legitimate)
{
    // The distance is at least the difference in length.
    const bool nearInLength = std::abs(characters.size() - legitimate.characters.size()) <= 2;
    // Domains that differ by more than two in length cannot be within two edits, so the costlier
    // table is not computed for them.
    if (legitimate.longFirstLabel && nearInLength) {
        const int distance = editDistance(characters, legitimate.characters);
        // Zero would mean the legitimate domain itself. "gooogle.com" is one edit from
        // "google.com".
        if (distance >= 1 && distance <= 2)
            return true;
    }
    // Tried for short names as well: "dh1.com" becomes "dhl.com" although "dhl" is too short for
    // the distance test.
    return std::any_of(homoglyphSubstitutions().begin(), homoglyphSubstitutions().end(),
                       [&](const HomoglyphSubstitution& pair) {
        // Works on a copy, as replace edits in place. It changes every occurrence, so "g00gle.com"
        // becomes "google.com", but swaps of different pairs are not combined.
        return QString(domain).replace(pair.find, pair.replacement) == legitimate.domain;
    });
}

} // namespace

// The order has meaning: where several brands fit, the earlier entry is the one reported. Each
// entry needs at least one domain, and its first should be the best known, because
// checkBrandImpersonation names it in its message.
const QList<Brand>& knownBrands()
{
    static const QList<Brand> brands{
        // Besides the main domains, the country shops and sites each brand
        // really runs: a brand's name under any other suffix is not its own.
        {u"apple"_s, {u"apple.com"_s, u"icloud.com"_s, u"apple.co"_s}},
        {u"microsoft"_s,
         {u"microsoft.com"_s, u"outlook.com"_s, u"hotmail.com"_s, u"live.com"_s, u"office.com"_s, u"office365.com"_s}},
        {u"google"_s, {u"google.com"_s, u"gmail.com"_s, u"googlemail.com"_s, u"youtube.com"_s}},
        {u"amazon"_s,
         {u"amazon.com"_s,    u"amazon.co.uk"_s,  u"amazon.de"_s,     u"amazon.fr"_s,    u"amazon.ca"_s,
          u"amazonses.com"_s, u"amazon.it"_s,     u"amazon.es"_s,     u"amazon.nl"_s,    u"amazon.se"_s,
          u"amazon.pl"_s,     u"amazon.com.be"_s, u"amazon.com.tr"_s, u"amazon.co.jp"_s, u"amazon.com.au"_s,
          u"amazon.in"_s,     u"amazon.com.mx"_s, u"amazon.com.br"_s, u"amazon.sg"_s,    u"amazon.ae"_s,
          u"amazon.sa"_s,     u"amazon.eg"_s,     u"amazon.cn"_s}},
        {u"paypal"_s,
         {u"paypal.com"_s, u"paypal.co.uk"_s, u"paypal.de"_s, u"paypal.fr"_s, u"paypal.it"_s, u"paypal.es"_s,
          u"paypal.nl"_s, u"paypal.ca"_s, u"paypal.com.au"_s, u"paypal.me"_s}},
        {u"netflix"_s, {u"netflix.com"_s}},
        {u"facebook"_s, {u"facebook.com"_s, u"fb.com"_s, u"meta.com"_s, u"facebookmail.com"_s}},
        {u"instagram"_s, {u"instagram.com"_s}},
        {u"twitter"_s, {u"twitter.com"_s, u"x.com"_s}},
        {u"linkedin"_s, {u"linkedin.com"_s, u"linkedin.cn"_s}},
        {u"dropbox"_s, {u"dropbox.com"_s, u"dropboxmail.com"_s}},
        {u"spotify"_s, {u"spotify.com"_s}},
        {u"adobe"_s, {u"adobe.com"_s, u"adobe.io"_s}},
        {u"zoom"_s, {u"zoom.us"_s, u"zoom.com"_s}},
        {u"slack"_s, {u"slack.com"_s}},
        {u"stripe"_s, {u"stripe.com"_s}},
        {u"github"_s, {u"github.com"_s}},
        {u"chase"_s, {u"chase.com"_s, u"jpmorgan.com"_s}},
        {u"wells fargo"_s, {u"wellsfargo.com"_s}},
        {u"bank of america"_s, {u"bankofamerica.com"_s, u"bofa.com"_s}},
        {u"citibank"_s, {u"citi.com"_s, u"citibank.com"_s}},
        {u"usps"_s, {u"usps.com"_s}},
        {u"fedex"_s, {u"fedex.com"_s}},
        {u"ups"_s, {u"ups.com"_s}},
        {u"dhl"_s,
         {u"dhl.com"_s, u"dhl.de"_s, u"dhl.co.uk"_s, u"dhl.fr"_s, u"dhl.it"_s, u"dhl.es"_s, u"dhl.nl"_s, u"dhl.at"_s,
          u"dhl.ch"_s, u"dhl.pl"_s, u"dhl.be"_s, u"dhl.se"_s}},
        {u"docusign"_s, {u"docusign.com"_s, u"docusign.net"_s}},
        {u"intuit"_s, {u"intuit.com"_s, u"turbotax.com"_s, u"quickbooks.com"_s}},
        {u"sendgrid"_s, {u"sendgrid.com"_s, u"sendgrid.net"_s}},
        {u"mailchimp"_s, {u"mailchimp.com"_s, u"mandrillapp.com"_s}},
        {u"shopify"_s, {u"shopify.com"_s, u"myshopify.com"_s}},
    };
    return brands;
}

// A name added here also exempts its subdomains from the look-alike check, through
// isGenuineDomain.
const QSet<QString>& knownESPs()
{
    static const QSet<QString> domains{
        // Bulk-mail, marketing, transactional and support services.
        u"sendgrid.net"_s,
        u"mcsv.net"_s,
        u"rsgsv.net"_s,
        u"list-manage.com"_s,
        u"mandrillapp.com"_s,
        u"amazonses.com"_s,
        u"mailgun.org"_s,
        u"mailgun.net"_s,
        u"sparkpostmail.com"_s,
        u"postmarkapp.com"_s,
        u"mailjet.com"_s,
        u"sendinblue.com"_s,
        u"constantcontact.com"_s,
        u"ccsend.com"_s,
        u"createsend.com"_s,
        u"cmail19.com"_s,
        u"hubspotemail.net"_s,
        u"mktomail.com"_s,
        u"exacttarget.com"_s,
        u"klaviyomail.com"_s,
        u"mailerlite.com"_s,
        u"aweber.com"_s,
        u"getresponse.com"_s,
        u"zendesk.com"_s,
        u"freshdesk.com"_s,
        u"intercom-mail.com"_s,
        u"helpscout.net"_s,
        // Consumer mail, and the relay of one of them.
        u"googlemail.com"_s,
        u"outlook.com"_s,
        u"protection.outlook.com"_s,
        // Mail-security gateways.
        u"mimecast.com"_s,
        u"pphosted.com"_s,
        u"google.com"_s,
    };
    return domains;
}

const QSet<QString>& urlShortenerDomains()
{
    static const QSet<QString> domains{
        u"bit.ly"_s, u"t.co"_s,    u"tinyurl.com"_s, u"goo.gl"_s,  u"ow.ly"_s,
        u"is.gd"_s,  u"buff.ly"_s, u"rebrand.ly"_s,  u"cutt.ly"_s, u"tiny.cc"_s,
    };
    return domains;
}

std::optional<BrandMatch> matchesBrand(const QString& text)
{
    const QString lower = text.toLower();
    for (const CompiledBrand& entry : compiledBrands()) {
        // A name that mentions two brands yields the one listed first: "PayPal via Amazon" gives
        // amazon.
        if (entry.pattern.match(lower).hasMatch())
            return BrandMatch{entry.brand->key, entry.brand->domains};
    }
    return std::nullopt;
}

bool belongsTo(const QString& domain, const QStringList& domains)
{
    return std::any_of(domains.begin(), domains.end(),
                       [&domain](const QString& listed) { return isOrIsUnder(domain, listed); });
}

QString organisationDomain(const QString& domain)
{
    const QString registrable = publicSuffixes().registrableDomain(domain);
    // Falling back to the name itself keeps two different domains without a registrable part from
    // comparing equal as two empty texts.
    return registrable.isEmpty() ? domain.toLower() : registrable;
}

bool belongsToSendersBrand(const QString& domain, const QString& senderDomain)
{
    // Without this, mail from any gmail.com address would have google.com and youtube.com as its
    // own domains.
    if (personalMailboxDomains().contains(senderDomain))
        return false;
    // Both domains must fall under the same brand: "youtube.com" goes with "google.com", but
    // "apple.com" does not.
    return std::any_of(knownBrands().begin(), knownBrands().end(), [&](const Brand& brand) {
        return belongsTo(senderDomain, brand.domains) && belongsTo(domain, brand.domains);
    });
}

int levenshteinDistance(const QString& a, const QString& b)
{
    return editDistance(graphemes(a), graphemes(b));
}

std::optional<LookAlike> isHomoglyphOfKnownBrand(const QString& domain)
{
    const QString lower = domain.toLower();
    // The genuine test has to come before the comparisons, since real domains lie close together:
    // "amazon.de" is one edit from "amazon.se" and would otherwise be reported.
    if (lower.isEmpty() || isGenuineDomain(lower))
        return std::nullopt;
    const QStringList characters = graphemes(lower);
    // The first fit in table order is returned, not the nearest. "amazon.tk" is three edits from
    // "amazon.com" but two from "amazon.de", so it is reported as resembling "amazon.de".
    for (const LegitimateDomain& legitimate : legitimateDomains()) {
        if (imitates(lower, characters, legitimate))
            return LookAlike{legitimate.brand->key, legitimate.domain};
    }
    return std::nullopt;
}

} // namespace qm::PhishingBrandDatabase
