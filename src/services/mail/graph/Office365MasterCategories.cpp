#include "services/mail/graph/Office365MasterCategories.h"

#include "core/AppLogger.h"
#include "services/mail/EmailFetchError.h"

namespace qm {

using namespace Qt::StringLiterals;

Office365MasterCategories::Office365MasterCategories(const ProviderHttp& http)
    : m_http(http)
{
}

QCoro::Task<QList<Office365Category>> Office365MasterCategories::list(QString mailboxPath, QString accessToken) const
{
    const QUrl url = m_http.graphUrl(mailboxPath + u"/outlook/masterCategories"_s);
    const HttpResponse response = co_await m_http.send(m_http.get(url, accessToken));
    if (response.status != 200) {
        AppLogger::email().error(u"Failed to list Office 365 categories. Status: %1, Body: %2"_s, response.status,
                                 pub(ProviderHttp::bodyText(response)));
        throw EmailFetchError(response.status,
                              u"Failed to list Office 365 categories (HTTP %1)"_s.arg(response.status));
    }
    co_return Office365Category::decodeList(response.body);
}

} // namespace qm
