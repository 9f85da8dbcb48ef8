#include "services/mail/graph/Office365MasterCategoryWriter.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/ProviderNameMatch.h"
#include "services/mail/graph/CategoryColorPresets.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The id Graph gives the new category in its answer; none when the answer
// does not read as a category.
std::optional<QString> createdId(const QByteArray& body)
{
    try {
        return Office365Category::fromJson(JsonReader::parseObject(body)).id;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Office365MasterCategoryWriter::Office365MasterCategoryWriter(const ProviderHttp& http)
    : m_http(http)
    , m_listing(http)
{
}

QCoro::Task<void> Office365MasterCategoryWriter::getOrCreate(QStringList categories, QUuid accountId,
                                                             QString mailboxPath, QString accessToken,
                                                             CancelToken cancel) const
{
    co_await ensure(std::move(categories), accountId, std::move(mailboxPath), std::move(accessToken), false,
                    std::move(cancel));
}

QCoro::Task<void> Office365MasterCategoryWriter::restore(QStringList categories, QUuid accountId, QString mailboxPath,
                                                         QString accessToken, CancelToken cancel) const
{
    co_await ensure(std::move(categories), accountId, std::move(mailboxPath), std::move(accessToken), true,
                    std::move(cancel));
}

QCoro::Task<void> Office365MasterCategoryWriter::ensure(QStringList categories, QUuid accountId, QString mailboxPath,
                                                        QString accessToken, bool fresh, CancelToken cancel) const
{
    const AccountTurns::Turn turn = co_await m_turns.wait(accountId);
    const bool keptList = !fresh && m_kept.find(accountId).has_value();
    QList<Office365Category> known = co_await listed(accountId, mailboxPath, accessToken, fresh, cancel);
    QStringList absent = missing(categories, known);
    if (keptList && !absent.isEmpty()) {
        known = co_await listed(accountId, mailboxPath, accessToken, true, cancel);
        absent = missing(categories, known);
    }
    for (const QString& category : categories) {
        if (!absent.contains(category))
            AppLogger::email().debug(u"Found existing Office 365 category: '%1'"_s, pub(category));
    }
    for (const QString& category : absent) {
        AppLogger::email().info(u"Creating new Office 365 category: '%1'"_s, pub(category));
        const std::optional<QString> id = co_await create(category, mailboxPath, accessToken, cancel);
        known.append(Office365Category{.displayName = category, .id = id});
    }
    if (!absent.isEmpty())
        m_kept.store(accountId, known);
}

QCoro::Task<bool> Office365MasterCategoryWriter::relist(QUuid accountId, QString mailboxPath, QString accessToken,
                                                        CancelToken cancel) const
{
    std::exception_ptr failure;
    try {
        (void)co_await listed(accountId, std::move(mailboxPath), std::move(accessToken), true, std::move(cancel));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowCancellation(failure);
    co_return false;
}

void Office365MasterCategoryWriter::remember(const QList<Office365Category>& categories, const QUuid& accountId) const
{
    m_kept.store(accountId, categories);
}

QCoro::Task<QList<Office365Category>> Office365MasterCategoryWriter::listed(QUuid accountId, QString mailboxPath,
                                                                            QString accessToken, bool fresh,
                                                                            CancelToken cancel) const
{
    if (!fresh) {
        if (std::optional<QList<Office365Category>> kept = m_kept.find(accountId))
            co_return std::move(*kept);
    }
    QList<Office365Category> categories = co_await m_listing.list(mailboxPath, accessToken, std::move(cancel));
    m_kept.store(accountId, categories);
    co_return categories;
}

QStringList Office365MasterCategoryWriter::missing(const QStringList& categories,
                                                   const QList<Office365Category>& listed)
{
    QStringList absent;
    for (const QString& category : categories) {
        if (!find(listed, category) && !absent.contains(category))
            absent.append(category);
    }
    return absent;
}

QCoro::Task<std::optional<QString>> Office365MasterCategoryWriter::create(QString category, QString mailboxPath,
                                                                          QString accessToken, CancelToken cancel) const
{
    const Logger& log = AppLogger::email();
    const QUrl url = collectionUrl(mailboxPath);
    const QString color = CategoryColorPresets::colorFor(category);
    const QByteArray body = compact({{u"displayName"_s, category}, {u"color"_s, color}});
    const HttpResponse response = co_await m_http.send(m_http.withJson("POST", url, accessToken, body), cancel);
    if (response.status == 409) {
        log.info(u"Category '%1' already exists in Outlook (HTTP 409), attempting to ensure correct color"_s,
                 pub(category));
        std::optional<QString> id;
        try {
            const Office365Category existing = co_await findExisting(category, mailboxPath, accessToken, cancel);
            id = existing.id;
            co_await patchColor(*existing.id, existing.displayName, color, mailboxPath, accessToken, cancel);
        } catch (const std::exception& error) {
            log.error(u"Failed to update color for existing Office 365 category '%1' after HTTP 409: %2"_s,
                      pub(category), pub(errorDescription(error)));
        }
        co_return id;
    }
    if (isSuccess(response.status)) {
        log.info(u"Successfully created Office 365 category: '%1'"_s, pub(category));
        co_return createdId(response.body);
    }
    log.error(u"Failed to create Office 365 category. Status: %1, Body: %2"_s, response.status,
              pub(ProviderHttp::bodyText(response)));
    throw EmailFetchError(response.status, HttpFailureText::failed(u"Could not create the Office 365 category.",
                                                                   u"Office 365", response.status));
}

QCoro::Task<std::optional<QString>> Office365MasterCategoryWriter::updateColor(QString category,
                                                                               QList<Office365Category> existing,
                                                                               QString mailboxPath,
                                                                               QString accessToken) const
{
    const QString color = CategoryColorPresets::colorFor(category);
    const std::optional<Office365Category> known = find(existing, category);
    if (known && known->id) {
        AppLogger::email().debug(u"Category '%1' exists, updating color to %2"_s, pub(category), color);
        co_await patchColor(*known->id, category, color, mailboxPath, accessToken);
        co_return known->id;
    }
    AppLogger::email().info(u"Category '%1' doesn't exist in Outlook, creating it with color %2"_s, pub(category),
                            color);
    co_return co_await create(category, mailboxPath, accessToken);
}

QCoro::Task<void> Office365MasterCategoryWriter::patchColor(QString categoryId, QString displayName, QString color,
                                                            QString mailboxPath, QString accessToken,
                                                            CancelToken cancel) const
{
    const Logger& log = AppLogger::email();
    const QUrl url =
        m_http.graphUrl(mailboxPath + u"/outlook/masterCategories/"_s + ProviderHttp::pathSegment(categoryId));
    if (!url.isValid())
        throw EmailFetchError::invalidUrl();
    log.debug(u"Category color update URL: %1"_s, pub(url.toString()));
    const QByteArray body = compact({{u"color"_s, color}});
    const HttpResponse response =
        co_await m_http.send(m_http.withJson("PATCH", url, accessToken, body), std::move(cancel));
    if (isSuccess(response.status)) {
        log.info(u"Successfully updated Office 365 category color: '%1' to %2"_s, pub(displayName), color);
        co_return;
    }
    log.error(u"Failed to update Office 365 category color. Status: %1, Body: %2"_s, response.status,
              pub(ProviderHttp::bodyText(response)));
    throw EmailFetchError(response.status,
                          HttpFailureText::failed(u"Could not change the color of the Office 365 category.",
                                                  u"Office 365", response.status));
}

std::optional<Office365Category> Office365MasterCategoryWriter::find(const QList<Office365Category>& categories,
                                                                     const QString& name, bool ignoringCase)
{
    for (const Office365Category& category : categories) {
        if (sameProviderName(category.displayName, name))
            return category;
    }
    if (!ignoringCase)
        return std::nullopt;
    const QString folded = name.normalized(QString::NormalizationForm_C).toCaseFolded();
    for (const Office365Category& category : categories) {
        if (category.displayName.normalized(QString::NormalizationForm_C).toCaseFolded() == folded)
            return category;
    }
    return std::nullopt;
}

QCoro::Task<Office365Category> Office365MasterCategoryWriter::findExisting(QString category, QString mailboxPath,
                                                                           QString accessToken,
                                                                           CancelToken cancel) const
{
    const QList<Office365Category> categories = co_await m_listing.list(mailboxPath, accessToken, std::move(cancel));
    const std::optional<Office365Category> existing = find(categories, category, true);
    if (!existing || !existing->id)
        throw EmailFetchError(EmailFetchError::noStatus,
                              u"Category '%1' is not among the Office 365 categories"_s.arg(category));
    co_return *existing;
}

QUrl Office365MasterCategoryWriter::collectionUrl(const QString& mailboxPath) const
{
    const QUrl url = m_http.graphUrl(mailboxPath + u"/outlook/masterCategories"_s);
    if (!url.isValid())
        throw EmailFetchError::invalidUrl();
    return url;
}

} // namespace qm
