/*
 * Qt Test cases that pin down how mail is judged for phishing: which signals a message raises, in
 * which order and wording, and which overall risk follows. Most cases are rows of a data table.
 * For the message table, a row's text columns are turned into an Email, its link domains are
 * extracted from the body, and the analysis result is compared with the listed findings and risk.
 * Smaller tables and tests check risk aggregation, brand matching, look-alike domains and edit
 * distance on their own. The last test takes signals through their JSON form and back.
 */
#include "TestMain.h"

#include "services/content/LinkExtractionService.h"
#include "services/phishing/PhishingBrandDatabase.h"
#include "services/phishing/PhishingDetectionService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tst_phishingdetectionservice {

using namespace qm;
using namespace Qt::StringLiterals;

using Findings = QList<std::pair<PhishingSignalType, QString>>;

namespace {

// Lets a blank table cell stand for a header the message does not have: empty text becomes
// nullopt, not an optional holding an empty string.
std::optional<QString> present(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// "Display Name <address>" or a bare address.
EmailAddress parseSender(const QString& text)
{
    // The first '<' decides the form. Without one the whole text is the address and the display
    // name is absent.
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return {std::nullopt, text};
    // The last character is dropped unchecked as the closing '>', so nothing may follow it in a
    // row, and at least one character must follow '<' because chopped(1) needs a non-empty string.
    // "Apple <apple-support>" gives the name "Apple" and the address "apple-support". An empty
    // name before '<' becomes nullopt.
    return {present(text.left(open).trimmed()), text.mid(open + 1).chopped(1)};
}

// Reduces signals to type and description so that rows stay short. Severity is left out here and
// shows only through the risk column. The order of the signals is kept, which makes it part of
// what each row asserts.
Findings findingsOf(const QList<PhishingSignal>& signals)
{
    Findings findings;
    for (const PhishingSignal& signal : signals)
        findings.append({signal.type, signal.description});
    return findings;
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table, and the slot of
// the same name without the suffix then runs once for each row. The two names must therefore
// change together. The two slots without a _data partner run once.
class TestPhishingDetectionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void analysesMessages_data();
    void analysesMessages();
    void aggregatesRisk_data();
    void aggregatesRisk();
    void matchesBrandsAsWholeWords_data();
    void matchesBrandsAsWholeWords();
    void findsLookAlikeDomains_data();
    void findsLookAlikeDomains();
    void measuresEditDistance();
    void signalsSurviveTheStoredForm();
};

// Each row streams eight values in column order, and their types must match the columns exactly,
// hence the _s literals. Expected findings are listed in the order the analysis reports them. A
// row with a single finding also shows its severity: by the aggregation rules, risk medium from
// one signal means that signal is medium.
void TestPhishingDetectionService::analysesMessages_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("replyTo");
    QTest::addColumn<QString>("returnPath");
    QTest::addColumn<QString>("authentication");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<Findings>("expected");
    QTest::addColumn<PhishingRisk>("risk");

    using T = PhishingSignalType;
    // A null string, which present() turns into a missing Reply-To, Return-Path or authentication
    // header.
    const QString none;

    QTest::addRow("neutral note") << u"Alice Moreau <alice@example.org>"_s << none << none << none << u"Lunch?"_s
                                  << u"Shall we meet at noon?"_s << Findings{} << PhishingRisk::none;
    // The sending service's domain appears both as the envelope sender and as a link, and neither
    // may raise a mismatch. The 600 pixel wide image must not pass for a tracking pixel.
    QTest::addRow("legitimate newsletter through a sending service")
        << u"Shop Weekly <news@shop.example>"_s << none << u"<bounce-123@sendgrid.net>"_s
        << u"mx.example; spf=pass; dkim=pass; dmarc=pass"_s << u"This week's picks"_s
        << u"<a href=\"https://shop.example/sale\">Sale</a><a href=\"https://sendgrid.net/wf/click\">x</a>"
           "<img src=\"https://shop.example/banner.png\" width=\"600\">"_s
        << Findings{} << PhishingRisk::none;
    // The link goes to the sender's own domain, so there is no link mismatch. What counts is that
    // neither the sender nor a link belongs to the brand named in the display name.
    QTest::addRow("brand named in display name, foreign domain and links")
        << u"PayPal Security <security@account-alerts.net>"_s << none << none << none << u"Notice"_s
        << u"<a href=\"https://account-alerts.net/review\">Review</a>"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'paypal' but sent from account-alerts.net"_s},
                    {T::brandImpersonation, u"Claims to be paypal but no links point to paypal.com"_s}}
        << PhishingRisk::high;
    // Here a known sending service is the sender's own domain. Naming a brand in front of it
    // raises neither the display name finding nor the brand finding, although no link leads to
    // paypal.com.
    QTest::addRow("brand name through a sending service")
        << u"PayPal <service@sendgrid.net>"_s << none << none << none << u"Receipt"_s
        << u"<a href=\"https://sendgrid.net/wf/click?upn=1\">View</a>"_s << Findings{} << PhishingRisk::none;
    // The body has no links at all, which must not count as a brand claim without brand links when
    // the sender is a subdomain of the brand's domain.
    QTest::addRow("brand sending from its own subdomain")
        << u"Microsoft account team <account-security-noreply@accountprotection.microsoft.com>"_s << none << none
        << none << u"Microsoft account security info"_s << u"<p>Your security info was updated.</p>"_s << Findings{}
        << PhishingRisk::none;
    QTest::addRow("reply-to elsewhere")
        << u"Shop <news@shop.example>"_s << u"Support <help@other.example>"_s << none << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::replyToMismatch,
                     u"Reply-To domain (other.example) differs from sender domain (shop.example)"_s}}
        << PhishingRisk::medium;
    // The same mcsv.net address stands in both headers. It is accepted as Return-Path, where
    // sending services belong, but still reported as Reply-To, because answers would go there.
    QTest::addRow("sending-service address as reply-to is not exempt")
        << u"news@shop.example"_s << u"bounce@mcsv.net"_s << u"<bounce@mcsv.net>"_s << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::replyToMismatch, u"Reply-To domain (mcsv.net) differs from sender domain (shop.example)"_s}}
        << PhishingRisk::medium;
    QTest::addRow("envelope elsewhere")
        << u"news@shop.example"_s << none << u"<bounce@bulk.example>"_s << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::envelopeMismatch,
                     u"Return-Path domain (bulk.example) differs from sender domain (shop.example)"_s}}
        << PhishingRisk::medium;
    // An address without '@' yields an empty domain. The checks still run with it, which is why
    // the first description ends after "from " and the second shows empty parentheses.
    QTest::addRow("sender without at-sign")
        << u"Apple <apple-support>"_s << u"x@reply.example"_s << none << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'apple' but sent from "_s},
                    {T::replyToMismatch, u"Reply-To domain (reply.example) differs from sender domain ()"_s}}
        << PhishingRisk::high;
    // An address longer than mail allows has no domain to trust, however
    // genuine its ending; a hostile length costs no more than a real one.
    const QString spoofed = u"Display name contains 'apple' but sent from "_s;
    // These two values sit exactly on the limits of 64 characters for the local part and 253 for
    // the domain. The domain is 243 letters plus the 10 characters of ".apple.com". The rows below
    // add one character to each to step over the limit.
    const QString local64 = QString(64, u'a');
    const QString domain253 = QString(243, u'b') + u".apple.com"_s;
    QTest::addRow("local part of 64") << u"Apple <%1@apple.com>"_s.arg(local64) << none << none << none << u"Hi"_s
                                      << u"Hello"_s << Findings{} << PhishingRisk::none;
    // One more letter makes the local part 65 long, so the address is treated as having no domain.
    // The genuine apple.com ending no longer helps, and the description ends with an empty domain.
    QTest::addRow("local part of 65") << u"Apple <%1a@apple.com>"_s.arg(local64) << none << none << none << u"Hi"_s
                                      << u"Hello"_s << Findings{{T::displayNameSpoofing, spoofed}}
                                      << PhishingRisk::high;
    QTest::addRow("domain of 253") << u"Apple <id@%1>"_s.arg(domain253) << none << none << none << u"Hi"_s << u"Hello"_s
                                   << Findings{} << PhishingRisk::none;
    QTest::addRow("domain of 254") << u"Apple <id@b%1>"_s.arg(domain253) << none << none << none << u"Hi"_s
                                   << u"Hello"_s << Findings{{T::displayNameSpoofing, spoofed}} << PhishingRisk::high;
    // 1 << 20 is 1,048,576 characters, in both the sender's and the Reply-To domain. Both are over
    // the limit and no Reply-To mismatch is expected, unlike the row without an at-sign, where the
    // Reply-To domain is usable and only the sender's is empty.
    QTest::addRow("domain of a megabyte")
        << u"Apple <id@%1.apple.com>"_s.arg(QString(1 << 20, u'b')) << u"help@%1.example"_s.arg(QString(1 << 20, u'c'))
        << none << none << u"Hi"_s << u"Hello"_s << Findings{{T::displayNameSpoofing, spoofed}} << PhishingRisk::high;
    // Results are recognised in any of the letter cases used here. Each failed method gives a
    // signal of its own, so the same type appears twice, and two failures together reach high.
    QTest::addRow("spf and dmarc failures")
        << u"news@shop.example"_s << none << none << u"mx.example; SPF=fail smtp.mailfrom=x; dkim=pass; dmarc=FAIL"_s
        << u"Hi"_s << u"Hello"_s
        << Findings{{T::authenticationFailure, u"SPF authentication failed"_s},
                    {T::authenticationFailure, u"DMARC authentication failed"_s}}
        << PhishingRisk::high;
    // "softfail" contains "fail" but must not be read as a failure, and "none" is not one either.
    QTest::addRow("soft fail only") << u"news@shop.example"_s << none << none << u"spf=softfail; dkim=none"_s << u"Hi"_s
                                    << u"Hello"_s << Findings{} << PhishingRisk::none;
    QTest::addRow("look-alike by substitution")
        << u"security@rnicrosoft.com"_s << none << none << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::homoglyphDomain, u"Domain 'rnicrosoft.com' resembles 'microsoft.com' (microsoft)"_s}}
        << PhishingRisk::high;
    QTest::addRow("look-alike by one letter")
        << u"service@paypall.com"_s << none << none << none << u"Hi"_s << u"Hello"_s
        << Findings{{T::homoglyphDomain, u"Domain 'paypall.com' resembles 'paypal.com' (paypal)"_s}}
        << PhishingRisk::high;
    QTest::addRow("genuine domains never look alike") << u"orders@amazon.de"_s << u"x@amazon.de"_s << none << none
                                                      << u"Hi"_s << u"Hello"_s << Findings{} << PhishingRisk::none;
    // Foreign are a.example and b.example, two of four, and half is enough for the finding. The
    // sending service's link is not named as foreign.
    QTest::addRow("two of four links foreign")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s
        << u"<a href=\"https://shop.example/\"></a><a href=\"https://sendgrid.net/c\"></a>"
           "<a href=\"https://a.example/\"></a><a href=\"https://b.example/\"></a>"_s
        << Findings{{T::linkDomainMismatch, u"Links point to domains different from sender: a.example, b.example"_s}}
        << PhishingRisk::high;
    // One more sending-service link brings the share down to two of five, 40 percent, and the
    // finding goes away. Sending services thus count in the total: without them it would be two of
    // three, well over half.
    QTest::addRow("two of five links foreign")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s
        << u"<a href=\"https://shop.example/\"></a><a href=\"https://sendgrid.net/c\"></a><a href=\"https://mcsv.net/\"></a>"
           "<a href=\"https://a.example/\"></a><a href=\"https://b.example/\"></a>"_s
        << Findings{} << PhishingRisk::none;
    // The links run from e to a, yet the description names a, b and c. The domains are therefore
    // put in alphabetical order before the list is cut to three.
    QTest::addRow("five foreign links, first three named")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s
        << u"<a href=\"https://e.example/\"></a><a href=\"https://d.example/\"></a><a href=\"https://c.example/\"></a>"
           "<a href=\"https://b.example/\"></a><a href=\"https://a.example/\"></a>"_s
        << Findings{{T::linkDomainMismatch,
                     u"Links point to domains different from sender: a.example, b.example, c.example"_s}}
        << PhishingRisk::high;
    // This row and the next one fix the threshold: four escapes in one URL are reported, three are
    // not.
    QTest::addRow("four percent signs") << u"news@shop.example"_s << none << none << none << u"Hi"_s
                                        << u"<a href=\"https://shop.example/%72%65%73%65t\">x</a>"_s
                                        << Findings{{T::urlObfuscation, u"Heavily encoded URL detected"_s}}
                                        << PhishingRisk::medium;
    QTest::addRow("three percent signs") << u"news@shop.example"_s << none << none << none << u"Hi"_s
                                         << u"<a href=\"https://shop.example/%72%65%73et\">x</a>"_s << Findings{}
                                         << PhishingRisk::none;
    QTest::addRow("shortener before an encoded link")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s
        << u"<a href=\"https://bit.ly/3xYz\">a</a><a href=\"https://shop.example/%72%65%73%65t\">b</a>"_s
        << Findings{{T::linkDomainMismatch, u"Links point to domains different from sender: bit.ly"_s},
                    {T::urlObfuscation, u"URL shortener detected: bit.ly"_s}}
        << PhishingRisk::high;
    // A message gives one urgency finding, however many phrases it contains. The quoted phrase
    // comes from the body although the subject is read first by a person, so position in the mail
    // does not decide.
    QTest::addRow("first urgency phrase in list order")
        << u"news@shop.example"_s << none << none << none << u"Please verify now"_s
        << u"Your account suspended notice."_s
        << Findings{{T::urgencyLanguage, u"Urgency language detected: 'account suspended'"_s}} << PhishingRisk::medium;
    // The subject's password wording raises nothing. In the body "confirm your password" stands
    // earlier, but the single finding quotes "update your billing".
    QTest::addRow("credential wording in the body only")
        << u"news@shop.example"_s << none << none << none << u"Enter your password"_s
        << u"Please confirm your password and update your billing details."_s
        << Findings{{T::credentialRequest, u"Credential request detected: 'update your billing'"_s}}
        << PhishingRisk::medium;
    // The attribute in capitals must match like the one in small letters. A pixel alone is a low
    // signal, so the risk stays low.
    QTest::addRow("tracking pixel")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s
        << u"<p>Hello</p><img src=\"https://t.shop.example/o.gif\" WIDTH=\"1\" height=\"1\">"_s
        << Findings{{T::trackingPixel, u"Tracking pixel detected (1x1 image)"_s}} << PhishingRisk::low;
    // A width of 1 on a table cell is ordinary layout. Without an img element it must not count as
    // a pixel.
    QTest::addRow("pixel markers without any image")
        << u"news@shop.example"_s << none << none << none << u"Hi"_s << u"<td width=\"1\">&nbsp;</td>"_s << Findings{}
        << PhishingRisk::none;

    // Genuine mail as real senders send it: from a subdomain, with bounces,
    // replies and links on other hosts of the same organisation or brand.
    QTest::addRow("retailer sending from a mail subdomain")
        << u"Northwind Outfitters <orders@email.northwind-outfitters.example>"_s
        << u"Customer Care <care@northwind-outfitters.example>"_s
        << u"<bounce-7731@bounces.northwind-outfitters.example>"_s
        << u"mx.example; spf=pass smtp.mailfrom=bounces.northwind-outfitters.example;"
           " dkim=pass header.d=northwind-outfitters.example; dmarc=pass"_s
        << u"Your order #7731 has shipped"_s
        << u"<p>Good news: your order is on its way.</p>"
           "<a href=\"https://www.northwind-outfitters.example/orders/7731\">Track it</a>"
           "<a href=\"https://click.email.northwind-outfitters.example/t/abc\">Shop more</a>"
           "<a href=\"https://northwind-outfitters.example/help\">Help</a>"
           "<img src=\"https://click.email.northwind-outfitters.example/open.gif\" width=\"1\" height=\"1\">"_s
        << Findings{{T::trackingPixel, u"Tracking pixel detected (1x1 image)"_s}} << PhishingRisk::low;
    // Sender and first two links share bankofamerica.com, which meets the brand check. The
    // bofa.com link is one of three, which would stay under the share needed for a link mismatch
    // even if it counted as foreign.
    QTest::addRow("bank notifications from its alerts domain")
        << u"Bank of America <onlinebanking@ealerts.bankofamerica.com>"_s << none
        << u"<bounce-5521@ealerts.bankofamerica.com>"_s << u"spf=pass; dkim=pass; dmarc=pass"_s
        << u"Your statement is ready"_s
        << u"<p>Your monthly statement is available.</p>"
           "<a href=\"https://secure.bankofamerica.com/login/sign-in/signOnV2Screen.go\">Sign in</a>"
           "<a href=\"https://www.bankofamerica.com/privacy/online-privacy-notice/\">Privacy</a>"
           "<a href=\"https://www.bofa.com/security-center/\">Security Center</a>"_s
        << Findings{} << PhishingRisk::none;
    // amazon.com is one of two link domains, exactly the share that raises a mismatch. The row
    // passes only because the brand's other domains count as the sender's own.
    QTest::addRow("brand's country shop linking to its main shop")
        << u"Amazon.co.uk <shipment-tracking@amazon.co.uk>"_s << none << u"<20250301@bounces.amazon.co.uk>"_s
        << u"spf=pass; dkim=pass; dmarc=pass"_s << u"Your parcel is on its way"_s
        << u"<a href=\"https://www.amazon.co.uk/gp/your-account/order-details?orderID=204-1\">Track</a>"
           "<a href=\"https://www.amazon.com/gp/help/customer/display.html\">Help</a>"_s
        << Findings{} << PhishingRisk::none;
    // The display name mentions no brand, so this row rests on the domain alone: amazon.it must
    // not be reported as a look-alike of another Amazon domain.
    QTest::addRow("brand's shop in a country of its own")
        << u"Conferma ordine <conferma-ordine@amazon.it>"_s << none << none << u"spf=pass; dkim=pass"_s
        << u"Il tuo ordine"_s << u"<a href=\"https://www.amazon.it/gp/css/order-history\">I miei ordini</a>"_s
        << Findings{} << PhishingRisk::none;
    // A brand's country sites are its own for every check.
    QTest::addRow("brand's country shop named in the display name")
        << u"Amazon.it <auto-confirm@amazon.it>"_s << none << none << u"spf=pass; dkim=pass; dmarc=pass"_s
        << u"Il tuo ordine"_s << u"<a href=\"https://www.amazon.it/gp/css/order-history\">I miei ordini</a>"_s
        << Findings{} << PhishingRisk::none;
    // Again half of the links lead to the brand's main domain, so both paypal.de and paypal.com
    // have to be known as PayPal's for the row to stay without findings.
    QTest::addRow("payment service's country site")
        << u"PayPal <service@paypal.de>"_s << none << u"<bounce@paypal.de>"_s << u"spf=pass; dkim=pass"_s
        << u"Ihre Zahlung"_s
        << u"<a href=\"https://www.paypal.de/myaccount/transactions\">Details</a>"
           "<a href=\"https://www.paypal.com/de/webapps/mpp/ua/privacy-full\">Datenschutz</a>"_s
        << Findings{} << PhishingRisk::none;
    QTest::addRow("parcel service's country site")
        << u"DHL Parcel UK <noreply@dhl.co.uk>"_s << none << none << u"spf=pass; dkim=pass"_s
        << u"Your parcel is on its way"_s
        << u"<a href=\"https://www.dhl.co.uk/en/tracking.html?id=4711\">Track</a>"
           "<a href=\"https://www.dhl.com/global-en/home/footer/privacy-notice.html\">Privacy</a>"_s
        << Findings{} << PhishingRisk::none;
    // The sender is on a subdomain and a link leads up to the parent domain. Hosts are compared by
    // the site they belong to, even for a sender that is no known brand.
    QTest::addRow("newsletter from a mail subdomain linking to the shop")
        << u"Shop <news@email.shop.example>"_s << none << none << none << u"Spring sale"_s
        << u"<a href=\"https://shop.example/sale\">Sale</a><a href=\"https://email.shop.example/u/1\">Unsubscribe</a>"_s
        << Findings{} << PhishingRisk::none;
    QTest::addRow("account notice linking to the brand's other hosts")
        << u"Microsoft account team <account-security-noreply@accountprotection.microsoft.com>"_s << none << none
        << none << u"New sign-in to your Microsoft account"_s
        << u"<p>We noticed a new sign-in.</p><a href=\"https://go.microsoft.com/fwlink/?LinkID=2\">Review</a>"
           "<a href=\"https://account.live.com/activity\">Recent activity</a>"
           "<a href=\"https://privacy.microsoft.com/privacystatement\">Privacy</a>"_s
        << Findings{} << PhishingRisk::none;

    // Look-alikes next to them stay high.
    QTest::addRow("look-alike of a country shop")
        << u"Amazon.co.uk <orders@arnazon.co.uk>"_s << none << none << none << u"Order problem"_s
        << u"<a href=\"https://arnazon.co.uk/signin\">Sign in</a>"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'amazon' but sent from arnazon.co.uk"_s},
                    {T::homoglyphDomain, u"Domain 'arnazon.co.uk' resembles 'amazon.co.uk' (amazon)"_s},
                    {T::brandImpersonation, u"Claims to be amazon but no links point to amazon.com"_s}}
        << PhishingRisk::high;
    // No look-alike finding is expected here, since "amazon.support" is many edits away from the
    // brand's domains. High risk comes from the display name and from the missing brand links.
    QTest::addRow("brand's name under another suffix, claiming the brand")
        << u"Amazon <security@amazon.support>"_s << none << none << none << u"Sign-in attempt"_s
        << u"<a href=\"https://amazon.support/verify\">Check</a>"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'amazon' but sent from amazon.support"_s},
                    {T::brandImpersonation, u"Claims to be amazon but no links point to amazon.com"_s}}
        << PhishingRisk::high;
    // The display name shows a country site the brand does have, while the address uses one it
    // does not. "amazon.tk" is two letters away from "amazon.de", close enough for the look-alike
    // finding that amazon.support does not get.
    QTest::addRow("brand's name under a suffix it does not list")
        << u"Amazon.it <auto-confirm@amazon.tk>"_s << none << none << none << u"Il tuo ordine"_s
        << u"<a href=\"https://www.amazon.tk/gp/css/order-history\">I miei ordini</a>"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'amazon' but sent from amazon.tk"_s},
                    {T::homoglyphDomain, u"Domain 'amazon.tk' resembles 'amazon.de' (amazon)"_s},
                    {T::brandImpersonation, u"Claims to be amazon but no links point to amazon.com"_s}}
        << PhishingRisk::high;
    QTest::addRow("brand linking to another brand")
        << u"news@microsoft.com"_s << none << none << none << u"Deals"_s
        << u"<a href=\"https://www.amazon.com/deal\">Deal</a>"_s
        << Findings{{T::linkDomainMismatch, u"Links point to domains different from sender: amazon.com"_s}}
        << PhishingRisk::high;
    QTest::addRow("personal mailbox linking to the mail provider's hosting")
        << u"IT Helpdesk <helpdesk.team2025@gmail.com>"_s << none << none << none << u"Mailbox upgrade"_s
        << u"<a href=\"https://docs.google.com/forms/d/e/1FAIpQLSf/viewform\">Upgrade</a>"_s
        << Findings{{T::linkDomainMismatch, u"Links point to domains different from sender: docs.google.com"_s}}
        << PhishingRisk::high;
    // The link to paypa1.com belongs to the same site as the sender's mail subdomain, so no link
    // mismatch is expected. The two brand findings alone make the risk high.
    QTest::addRow("look-alike's subdomain linking to its own site")
        << u"PayPal <service@mail.paypa1.com>"_s << none << none << none << u"Receipt"_s
        << u"<a href=\"https://paypa1.com/receipt\">View</a>"_s
        << Findings{{T::displayNameSpoofing, u"Display name contains 'paypal' but sent from mail.paypa1.com"_s},
                    {T::brandImpersonation, u"Claims to be paypal but no links point to paypal.com"_s}}
        << PhishingRisk::high;
    // Eight findings at once fix the reporting order: display name, Reply-To, authentication,
    // links, URL form, urgency, brand claim, credentials. Moving a check in the analysis breaks
    // this row even if each finding stays the same.
    QTest::addRow("account-suspension phishing")
        << u"Apple Support <no-reply@apple-id-verify.com>"_s << u"help@secure-mailbox.example"_s << none
        << u"spf=fail (sender not permitted)"_s << u"Your Apple ID has been locked"_s
        << u"<p>Your account has been suspended. Verify your identity within 24 hours:</p>"
           "<a href=\"http://bit.ly/apple-unlock\">Unlock</a>"_s
        << Findings{
               {T::displayNameSpoofing, u"Display name contains 'apple' but sent from apple-id-verify.com"_s},
               {T::replyToMismatch,
                u"Reply-To domain (secure-mailbox.example) differs from sender domain (apple-id-verify.com)"_s},
               {T::authenticationFailure, u"SPF authentication failed"_s},
               {T::linkDomainMismatch, u"Links point to domains different from sender: bit.ly"_s},
               {T::urlObfuscation, u"URL shortener detected: bit.ly"_s},
               {T::urgencyLanguage, u"Urgency language detected: 'account has been suspended'"_s},
               {T::brandImpersonation, u"Claims to be apple but no links point to apple.com"_s},
               {T::credentialRequest, u"Credential request detected: 'verify your identity'"_s},
           }
        << PhishingRisk::high;
}

// Builds the message from one row and compares findings before risk. A failed QCOMPARE leaves the
// function at once, so a row with wrong findings does not report on its risk.
void TestPhishingDetectionService::analysesMessages()
{
    QFETCH(QString, from);
    QFETCH(QString, replyTo);
    QFETCH(QString, returnPath);
    QFETCH(QString, authentication);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(Findings, expected);
    QFETCH(PhishingRisk, risk);

    Email email;
    email.id = u"m1"_s;
    email.from = parseSender(from);
    email.replyTo = present(replyTo);
    email.returnPath = present(returnPath);
    email.authenticationResults = present(authentication);
    email.subject = subject;
    email.body = body;
    // The link domains are taken from the body by the extraction service, so the link rows depend
    // on its results as well as on the analysis.
    email.extractedLinkDomains = LinkExtractionService::extractLinkDomains(body);

    const auto analysis = PhishingDetectionService::analyzeEmail(email);
    QCOMPARE(findingsOf(analysis.signals), expected);
    QCOMPARE(analysis.risk, risk);
    // llmFlagged must not come out of analyzeEmail, whatever the message.
    for (const PhishingSignal& signal : analysis.signals)
        QVERIFY(signal.type != PhishingSignalType::llmFlagged);
}

// The rules the rows pin down: any high signal or two medium ones give high; one medium or two low
// ones give medium; a single low one gives low; no signals give none. The mixed row puts the
// medium signal between two low ones, so the result may not depend on the first or last entry.
void TestPhishingDetectionService::aggregatesRisk_data()
{
    QTest::addColumn<QList<PhishingSeverity>>("severities");
    QTest::addColumn<PhishingRisk>("risk");
    using S = PhishingSeverity;
    QTest::addRow("none") << QList<S>{} << PhishingRisk::none;
    QTest::addRow("one low") << QList<S>{S::low} << PhishingRisk::low;
    QTest::addRow("two low") << QList<S>{S::low, S::low} << PhishingRisk::medium;
    QTest::addRow("one medium and lows") << QList<S>{S::low, S::medium, S::low} << PhishingRisk::medium;
    QTest::addRow("two medium") << QList<S>{S::medium, S::medium} << PhishingRisk::high;
    QTest::addRow("one high") << QList<S>{S::high} << PhishingRisk::high;
}

void TestPhishingDetectionService::aggregatesRisk()
{
    QFETCH(QList<PhishingSeverity>, severities);
    QFETCH(PhishingRisk, risk);
    QList<PhishingSignal> signals;
    // Type and description are the same for all signals, which leaves severity as the only thing
    // that can change the result.
    for (const PhishingSeverity severity : severities)
        signals.append({PhishingSignalType::urgencyLanguage, severity, u"x"_s});
    QCOMPARE(PhishingDetectionService::aggregateRisk(signals), risk);
}

// An empty brand column means that no match is expected.
void TestPhishingDetectionService::matchesBrandsAsWholeWords_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("brand");
    QTest::addRow("capitals") << u"NETFLIX Billing"_s << u"netflix"_s;
    // "apple" is only the start of "Applegate", so it must not match.
    QTest::addRow("inside a longer word") << u"Applegate Farms"_s << QString();
    QTest::addRow("several words") << u"Bank of America Alerts"_s << u"bank of america"_s;
    // The words of a brand must be joined by single spaces; a doubled space is not folded.
    QTest::addRow("several words, double space") << u"Bank of  America"_s << QString();
    // A brand that is also an ordinary word still matches. This fixes the present behaviour, so
    // code that uses the match has to expect such hits.
    QTest::addRow("short key as an ordinary word") << u"Ups and downs"_s << u"ups"_s;
    QTest::addRow("empty") << QString() << QString();
}

void TestPhishingDetectionService::matchesBrandsAsWholeWords()
{
    QFETCH(QString, displayName);
    QFETCH(QString, brand);
    const auto match = PhishingBrandDatabase::matchesBrand(displayName);
    // A missing match is turned into an empty string so that one comparison covers both outcomes.
    QCOMPARE(match ? match->brandName : QString(), brand);
}

// The second column holds the brand domain that is imitated, or is empty when the domain must not
// be reported.
void TestPhishingDetectionService::findsLookAlikeDomains_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("legitimate");
    QTest::addRow("rn for m") << u"rnicrosoft.com"_s << u"microsoft.com"_s;
    QTest::addRow("digit one for l") << u"s1ack.com"_s << u"slack.com"_s;
    // Together with the "uspx.com" row this separates two rules for short names: a digit standing
    // in for a letter is reported even in a four-letter label, while a plain one-letter difference
    // is not.
    QTest::addRow("zero for o in a short label") << u"z0om.us"_s << u"zoom.us"_s;
    QTest::addRow("one letter added") << u"netfliix.com"_s << u"netflix.com"_s;
    QTest::addRow("upper case input") << u"PAYPA1.COM"_s << u"paypal.com"_s;
    QTest::addRow("short label, one letter changed") << u"uspx.com"_s << QString();
    QTest::addRow("the brand's own domain") << u"paypal.com"_s << QString();
    QTest::addRow("another shop of the same brand") << u"amazon.fr"_s << QString();
    QTest::addRow("subdomain of a brand domain") << u"email.amazon.de"_s << QString();
    // "ymail.com" is one letter away from "gmail.com", and "github.io" in the next row shares its
    // label with github.com. Both are real services, and closeness alone must not report them.
    QTest::addRow("consumer mail near a brand domain") << u"ymail.com"_s << QString();
    QTest::addRow("hosting domain near a brand domain") << u"github.io"_s << QString();
    QTest::addRow("sending service") << u"sendgrid.net"_s << QString();
    // Each domain gets its own row, so a failure names the domain. The first argument of addRow is
    // a printf-style format, which is why the name goes in through %s and qPrintable.
    for (const QString& domain : {u"amazon.it"_s, u"amazon.es"_s, u"amazon.in"_s, u"adobe.io"_s, u"apple.co"_s,
                                  u"linkedin.cn"_s, u"mail.amazon.it"_s, u"paypal.de"_s, u"paypal.me"_s})
        QTest::addRow("the brand's name under a suffix it lists: %s", qPrintable(domain)) << domain << QString();
    // The counterpart to the loop above: the same label under a suffix the brand does not list is
    // reported, here as close to amazon.de.
    QTest::addRow("the brand's name under a suffix it does not list") << u"amazon.tk"_s << u"amazon.de"_s;
    QTest::addRow("look-alike under a country suffix") << u"arnazon.co.uk"_s << u"amazon.co.uk"_s;
    QTest::addRow("digit for a letter under a country suffix") << u"amaz0n.de"_s << u"amazon.de"_s;
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("unrelated") << u"example.org"_s << QString();
}

void TestPhishingDetectionService::findsLookAlikeDomains()
{
    QFETCH(QString, domain);
    QFETCH(QString, legitimate);
    const auto lookAlike = PhishingBrandDatabase::isHomoglyphOfKnownBrand(domain);
    QCOMPARE(lookAlike ? lookAlike->legitimateDomain : QString(), legitimate);
}

// Covers equal texts, an empty side, where the distance is the other text's length, and a mixed
// case: "kitten" to "sitting" takes two replacements and one insertion. The family emoji in the
// last check is eight UTF-16 units long, so counting QChars would give 8 instead of 1.
void TestPhishingDetectionService::measuresEditDistance()
{
    using PhishingBrandDatabase::levenshteinDistance;
    QCOMPARE(levenshteinDistance(u"paypal.com"_s, u"paypal.com"_s), 0);
    QCOMPARE(levenshteinDistance(QString(), u"abc"_s), 3);
    QCOMPARE(levenshteinDistance(u"abcd"_s, QString()), 4);
    QCOMPARE(levenshteinDistance(u"kitten"_s, u"sitting"_s), 3);
    // A joined emoji counts as one character.
    QCOMPARE(levenshteinDistance(u"a👨‍👩‍👧b"_s, u"ab"_s), 1);
}

// Takes real analysis output through JSON text and back, so that a field lost or changed on the
// way shows up as a difference.
void TestPhishingDetectionService::signalsSurviveTheStoredForm()
{
    Email email;
    email.from = {u"PayPal"_s, u"x@account-alerts.net"_s};
    email.subject = u"Verify now"_s;
    email.body = u"<a href=\"https://account-alerts.net\">x</a>"_s;
    // Set by hand, since no extraction runs in this test. It is the same domain as the sender's,
    // so the signals come from the brand name and the wording.
    email.extractedLinkDomains = {u"account-alerts.net"_s};
    const auto analysis = PhishingDetectionService::analyzeEmail(email);
    // Guards the comparison below: with an empty list the round trip would succeed without testing
    // anything.
    QVERIFY(analysis.signals.size() >= 3);

    // The store keeps the list as a JSON array of signal objects and the risk as its text.
    QJsonArray stored;
    for (const PhishingSignal& signal : analysis.signals)
        stored.append(signal.toJson());
    // Going through bytes, not just through JSON objects, also covers writing and parsing the
    // text.
    const QByteArray column = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    QList<PhishingSignal> readBack;
    for (const QJsonValue& value : QJsonDocument::fromJson(column).array())
        readBack.append(PhishingSignal::fromJson(value.toObject()));
    // Compares whole signals with their own equality, not the type and description pairs used for
    // the message table.
    QCOMPARE(readBack, analysis.signals);
    QCOMPARE(enumFromString<PhishingRisk>(enumToString(analysis.risk)), analysis.risk);
}

// Stands inside the namespace so that the class can be named without a qualifier. The moc output
// follows after the namespace is closed: a Q_OBJECT class defined in a .cpp file needs it included
// after the class, and the generated code names the class with its namespace.
QM_TEST_MAIN(TestPhishingDetectionService)

} // namespace tst_phishingdetectionservice
#include "tst_phishingdetectionservice.moc"
