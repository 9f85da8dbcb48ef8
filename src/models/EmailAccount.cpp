#include "models/EmailAccount.h"

#include "core/Clock.h"
#include "core/JsonCoding.h"
#include "models/RecordHash.h"

namespace qm {

bool EmailAccount::needsReauthentication(const Clock& clock) const
{
    if (!accessToken || !tokenExpiry)
        return true;
    return clock.now() >= *tokenExpiry;
}

EmailAccount EmailAccount::withoutTokens() const
{
    EmailAccount copy = *this;
    copy.accessToken.reset();
    copy.refreshToken.reset();
    return copy;
}

EmailAccount EmailAccount::withTokensOf(const EmailAccount& source) const
{
    EmailAccount copy = *this;
    copy.isAuthenticated = source.isAuthenticated;
    copy.accessToken = source.accessToken;
    copy.refreshToken = source.refreshToken;
    copy.tokenExpiry = source.tokenExpiry;
    return copy;
}

QJsonObject EmailAccount::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"email", email)
        .set(u"loginEmail", loginEmail)
        .set(u"provider", provider)
        .set(u"displayName", displayName)
        .set(u"isAuthenticated", isAuthenticated)
        .set(u"accessToken", accessToken)
        .set(u"refreshToken", refreshToken)
        .set(u"tokenExpiry", tokenExpiry)
        .set(u"customInstructions", customInstructions)
        .object();
}

QJsonObject EmailAccount::toSettingsJson(DateCoding dates) const
{
    return withoutTokens().toJson(dates);
}

EmailAccount EmailAccount::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    EmailAccount account;
    account.id = r.uuid(u"id");
    account.email = r.string(u"email");
    account.loginEmail = r.optionalString(u"loginEmail");
    account.provider = r.enumeration<EmailProvider>(u"provider");
    account.displayName = r.string(u"displayName");
    account.isAuthenticated = r.boolean(u"isAuthenticated");
    account.accessToken = r.optionalString(u"accessToken");
    account.refreshToken = r.optionalString(u"refreshToken");
    account.tokenExpiry = r.optionalDate(u"tokenExpiry");
    account.customInstructions = r.optionalString(u"customInstructions");
    return account;
}

size_t qHash(const EmailAccount& a, size_t seed)
{
    return hashFields(seed, a.id, a.email, a.loginEmail, a.provider, a.displayName, a.isAuthenticated, a.accessToken,
                      a.refreshToken, a.tokenExpiry, a.customInstructions);
}

} // namespace qm
