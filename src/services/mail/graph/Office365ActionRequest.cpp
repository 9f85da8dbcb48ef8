#include "services/mail/graph/Office365ActionRequest.h"

#include "services/mail/ProviderHttp.h"

namespace qm {

using namespace Qt::StringLiterals;

Office365ActionRequest Office365ActionRequest::forAction(BulkEmailAction action)
{
    switch (action) {
    case BulkEmailAction::archive:
        return {"POST", u"/move"_s, QJsonObject{{u"destinationId"_s, u"archive"_s}}};
    case BulkEmailAction::spam:
        return {"POST", u"/move"_s, QJsonObject{{u"destinationId"_s, u"junkemail"_s}}};
    case BulkEmailAction::delete_:
        return {"DELETE", QString(), std::nullopt};
    case BulkEmailAction::markRead:
        return {"PATCH", QString(), QJsonObject{{u"isRead"_s, true}}};
    case BulkEmailAction::markUnread:
        return {"PATCH", QString(), QJsonObject{{u"isRead"_s, false}}};
    }
    Q_UNREACHABLE();
    return {};
}

QString Office365ActionRequest::relativePath(const QString& mailboxPath, const QString& emailId) const
{
    return mailboxPath + u"/messages/"_s + ProviderHttp::pathSegment(emailId) + suffix;
}

} // namespace qm
