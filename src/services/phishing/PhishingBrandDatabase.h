#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qm {

// Fixed knowledge the phishing heuristics compare a message against: commonly
// impersonated brands with the domains they really send from, services that
// send mail on behalf of others, and look-alike character substitutions.
namespace PhishingBrandDatabase {

struct Brand
{
    QString key;         // lower case, matched as whole words in display names
    QStringList domains; // lower-case legitimate domains, its country sites included
};

struct BrandMatch
{
    QString brandName;
    QStringList domains;
};

struct LookAlike
{
    QString brandName;
    QString legitimateDomain;
};

// In table order; lookups walk this order, so results are deterministic.
[[nodiscard]] const QList<Brand>& knownBrands();
[[nodiscard]] const QSet<QString>& knownESPs();
[[nodiscard]] const QSet<QString>& urlShortenerDomains();

// The first brand whose key occurs as a whole word in `text`, ignoring case.
[[nodiscard]] std::optional<BrandMatch> matchesBrand(const QString& text);

// Whether `domain` is one of `domains` or a subdomain of one of them.
[[nodiscard]] bool belongsTo(const QString& domain, const QStringList& domains);

// The name the domain's owner registered, in lower case ("shop.example" for
// "email.shop.example", "amazon.co.uk" for "www.amazon.co.uk"), or the domain
// itself when it has none (a public suffix such as "github.io", or no domain).
[[nodiscard]] QString organisationDomain(const QString& domain);

// Whether `domain` is among the legitimate domains (or their subdomains) of
// the brand that sent mail from `senderDomain`, as "amazon.com" is for mail
// from "amazon.co.uk". Mail from a personal mailbox (gmail.com, outlook.com)
// is its owner's, not the brand's, so it has no brand domains.
[[nodiscard]] bool belongsToSendersBrand(const QString& domain, const QString& senderDomain);

// Edit distance over user-perceived characters.
[[nodiscard]] int levenshteinDistance(const QString& a, const QString& b);

// The brand and legitimate domain that `domain` imitates, if any. A domain
// that belongs to a listed brand or sending service (or is a subdomain of one)
// is genuine and never reported. A brand's name under a suffix the brand does
// not list (amazon.tk) is no exception: free country suffixes are where such
// names are registered to imitate the brand.
[[nodiscard]] std::optional<LookAlike> isHomoglyphOfKnownBrand(const QString& domain);

} // namespace PhishingBrandDatabase

} // namespace qm
