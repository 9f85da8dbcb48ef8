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
                                     const Office365MasterCategoryWriter& writer)
    : m_listing(listing)
    , m_writer(writer)
{
}

QCoro::Task<CategoryColorSync::Result> CategoryColorSync::sync(AccountSession session,
                                                               QList<EmailCategory> categories) const
{
    const Logger& log = AppLogger::email();
    if (session.account().provider != EmailProvider::office365)
        throw EmailFetchError(EmailFetchError::noStatus, u"This operation is only supported for Office 365 accounts"_s);
    if (categories.isEmpty())
        co_return Result{};
    if (session.needsRenewal())
        co_await renew(session);
    QList<Office365Category> known = co_await m_listing.listAuthorized(mailboxPath.toString(), session);
    // The token the listing was given or renewed to.
    const QString accessToken = session.accessToken();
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

QCoro::Task<void> CategoryColorSync::renew(AccountSession session)
{
    const Logger& log = AppLogger::email();
    log.info(u"Token expired for %1 during color sync, attempting refresh"_s, session.account().email);
    std::exception_ptr failure;
    try {
        co_await session.ready();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        log.info(u"Token refreshed successfully for color sync"_s);
        co_return;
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
