#include "services/mail/graph/CategoryColorSync.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxNames.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView mailboxPath = u"me";

} // namespace

CategoryColorSync::CategoryColorSync(const Office365MasterCategories& listing,
                                     const Office365MasterCategoryWriter& writer, TokenRefresher refreshToken,
                                     Clock clock)
    : m_listing(listing)
    , m_writer(writer)
    , m_refreshToken(std::move(refreshToken))
    , m_clock(std::move(clock))
{
}

QCoro::Task<CategoryColorSync::Result> CategoryColorSync::sync(EmailAccount account, QList<EmailCategory> categories,
                                                               AccountUpdate onAccountUpdate) const
{
    const Logger& log = AppLogger::email();
    if (account.provider != EmailProvider::office365)
        throw EmailFetchError(EmailFetchError::noStatus, u"This operation is only supported for Office 365 accounts"_s);
    if (categories.isEmpty())
        co_return Result{};
    if (account.needsReauthentication(m_clock))
        account = co_await renew(account, onAccountUpdate);
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const QString accessToken = *account.accessToken;

    QList<Office365Category> known = co_await m_listing.list(mailboxPath.toString(), accessToken);
    Result result;
    for (const EmailCategory& category : categories) {
        const QString fullName = MailboxNames::categoryPrefix.toString() + category.name;
        std::optional<QString> id;
        try {
            id = co_await m_writer.updateColor(fullName, known, mailboxPath.toString(), accessToken);
        } catch (const std::exception& error) {
            log.error(u"Failed to update color for category '%1': %2"_s, pub(fullName), pub(errorDescription(error)));
            ++result.failed;
            continue;
        }
        if (!Office365MasterCategoryWriter::find(known, fullName))
            known.append(Office365Category{fullName, std::nullopt, id});
        ++result.updated;
    }
    log.info(u"Category color sync complete: %1 updated, %2 failed"_s, result.updated, result.failed);
    co_return result;
}

QCoro::Task<EmailAccount> CategoryColorSync::renew(EmailAccount account, AccountUpdate onAccountUpdate) const
{
    const Logger& log = AppLogger::email();
    log.info(u"Token expired for %1 during color sync, attempting refresh"_s, pub(account.email));
    std::optional<EmailAccount> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await m_refreshToken(account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (renewed) {
        if (onAccountUpdate)
            onAccountUpdate(*renewed);
        log.info(u"Token refreshed successfully for color sync"_s);
        co_return *renewed;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        if (AuthenticationError::isNetworkUnavailable(error)) {
            log.info(u"Token refresh failed for color sync due to network unavailability"_s);
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        }
        log.error(u"Token refresh failed during color sync: %1"_s, pub(errorDescription(error)));
    }
    throw AuthenticationError(AuthenticationError::Code::tokenExpired);
}

} // namespace qm
