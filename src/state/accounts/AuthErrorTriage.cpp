#include "state/accounts/AuthErrorTriage.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "services/auth/AuthenticationError.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool containsAny(const QString& text, const auto& phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&text](QStringView phrase) { return text.contains(phrase); });
}

bool isStatusCode(QStringView phrase)
{
    return phrase == u"401" || phrase == u"403";
}

// A status code standing on its own: not part of a word or of a longer
// number, a decimal one included ("1.401", "401.5").
bool containsStatusCode(const QString& text)
{
    static const QRegularExpression pattern(u"(?<!\\d[.,])\\b40[13]\\b(?![.,]\\d)"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool isAuthenticationFailure(const QString& text)
{
    const auto& phrases = AuthenticationError::authenticationPhrases;
    const bool phraseFound = std::any_of(phrases.begin(), phrases.end(), [&text](QStringView phrase) {
        return !isStatusCode(phrase) && text.contains(phrase);
    });
    return phraseFound || containsStatusCode(text);
}

const EmailAccount* findAccount(const QList<EmailAccount>& accounts, const QString& accountId)
{
    const auto found = std::find_if(accounts.cbegin(), accounts.cend(), [&accountId](const EmailAccount& account) {
        return json::uuidText(account.id) == accountId;
    });
    return found == accounts.cend() ? nullptr : &*found;
}

} // namespace

AuthErrorTriage::AuthErrorTriage(ProcessingState& processing)
    : m_processing(processing)
{
}

AuthErrorTriage::Verdict AuthErrorTriage::classify(const QString& errorText)
{
    const QString text = errorText.toLower();
    if (containsAny(text, networkPhrases))
        return Verdict::network;
    return isAuthenticationFailure(text) ? Verdict::authentication : Verdict::none;
}

ReauthReason AuthErrorTriage::reasonFor(const QString& errorText)
{
    static const QString missing =
        AuthenticationError::description(AuthenticationError::Code::missingPermissions).toLower();
    return errorText.toLower().contains(missing) ? ReauthReason::missingPermissions : ReauthReason::signInEnded;
}

void AuthErrorTriage::checkSyncResultsForAuthErrors(const QList<AccountError>& results,
                                                    const QList<EmailAccount>& accounts)
{
    for (const AccountError& result : results) {
        if (result.succeeded)
            m_processing.clearNeedsSignIn(QUuid::fromString(result.accountId));
    }
    const Logger& log = AppLogger::general();
    for (const AccountError& result : results) {
        if (!result.error)
            continue;
        const Verdict verdict = classify(*result.error);
        if (verdict == Verdict::network) {
            log.info(u"Background sync: network unavailable for account %1, skipping re-auth prompt"_s,
                     pub(result.accountId));
            continue;
        }
        if (verdict == Verdict::none)
            continue;
        const EmailAccount* account = findAccount(accounts, result.accountId);
        if (!account) {
            log.error(u"Background sync reported auth error for unknown accountId %1. This may indicate a "
                      u"configuration mismatch between sync results and known accounts."_s,
                      pub(result.accountId));
            continue;
        }
        if (!m_processing.markNeedsSignIn(account->id)) {
            log.debug(u"Sign-in still needed for %1, already asked"_s, pub(account->email));
            continue;
        }
        log.info(u"Background sync detected auth error for %1, triggering re-auth prompt"_s, pub(account->email));
        m_processing.setPendingReauth(*account, reasonFor(*result.error));
        return;
    }
}

void AuthErrorTriage::promptForSignIn(const EmailAccount& account, const QList<EmailAccount>& accounts,
                                      ReauthReason reason)
{
    const EmailAccount* listed = findAccount(accounts, json::uuidText(account.id));
    if (!listed) {
        AppLogger::general().info(u"Sign-in needed for an account that is no longer connected: %1"_s,
                                  pub(json::uuidText(account.id)));
        return;
    }
    m_processing.markNeedsSignIn(listed->id);
    m_processing.setPendingReauth(*listed, reason);
}

void AuthErrorTriage::followWriteBacks(DurableCategoryWriteBack& writeBack, AccountsState& accounts)
{
    QObject::connect(&writeBack, &DurableCategoryWriteBack::signInRefused, &m_processing,
                     [this, &accounts](const QUuid& accountId, const QString& failure) {
        checkSyncResultsForAuthErrors({{json::uuidText(accountId), failure}}, accounts.accounts());
    });
}

} // namespace qm
