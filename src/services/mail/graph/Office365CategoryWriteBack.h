#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/SecondaryLabel.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/Office365MasterCategoryWriter.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace qm {

// Writes a categorised message back to an Office 365 mailbox: its category
// and one "QM-" name per secondary label become Outlook master categories
// (in the signed-in user's own list, "me", also for a shared mailbox) and
// the message's categories. Categories the user set on the message
// themselves (names with neither program prefix) are kept; only the
// program's earlier names are replaced.
class Office365CategoryWriteBack
{
public:
    explicit Office365CategoryWriteBack(const ProviderHttp& http);

    // `category` is the full name, prefix included. `knownCategories` are
    // the message's categories as a fetch that has just read it gave them;
    // without them they are read from the message first (a GET before the
    // PATCH), so that the user's own names set elsewhere stay. The access token is sent
    // as it is, and on a refusal (401 or 403, of the message update or of a
    // master-category request) renewed once through the session and the whole
    // write repeated once. The session's cancel token ends every wait of a
    // retrying client.
    // Throws:
    // - AuthenticationError `noAccessToken` (nothing sent);
    // - AuthenticationError `authenticationFailed` when a master-category
    //   request is refused again after the renewal, `tokenRefreshFailed` when
    //   the renewal after such a refusal fails;
    // - EmailFetchError with the status as code for other refused
    //   master-category or message requests ("Failed to apply Office 365
    //   category (HTTP <status>)" for the update);
    // - EmailFetchError -1 "Failed to apply category: <description>" for
    //   everything else (transport and decoding failures, a failed renewal
    //   after a refused update, an update refused again after the renewal),
    //   with the original error as its underlying one;
    // - CancellationError when the session's operation was stopped.
    [[nodiscard]] QCoro::Task<void> apply(Email message, QString category, QList<SecondaryLabel> secondaryLabels,
                                          AccountSession session,
                                          std::optional<QStringList> knownCategories = std::nullopt) const;

    // Office365MasterCategoryWriter::keepCategoryLists of the categories
    // every write-back makes sure of: for a pass of write-backs.
    [[nodiscard]] std::shared_ptr<void> keepCategoryLists() const { return m_categories.keepCategoryLists(); }

    // The category, then "QM-" + each label's display name, in order, repeats kept.
    [[nodiscard]] static QStringList programNames(const QString& category, const QList<SecondaryLabel>& labels);
    // `programNames` followed by the message's current names that carry
    // neither program prefix, in their order.
    [[nodiscard]] static QStringList mergedCategories(const QStringList& programNames, const QStringList& current);

private:
    // The answer to the message update: refused with 401 or 403, or the
    // categories set. Every failure but a refused nested request (an
    // EmailFetchError 401 or 403) comes as the caller sees it.
    [[nodiscard]] QCoro::Task<HttpResponse> attempt(Email message, QString category,
                                                    QList<SecondaryLabel> secondaryLabels, QString messagePath,
                                                    QUuid accountId, QString accessToken,
                                                    std::optional<QStringList> knownCategories,
                                                    CancelToken cancel) const;
    [[nodiscard]] QCoro::Task<HttpResponse> write(Email message, QString category,
                                                  QList<SecondaryLabel> secondaryLabels, QString messagePath,
                                                  QUuid accountId, QString accessToken,
                                                  std::optional<QStringList> knownCategories, CancelToken cancel) const;
    [[nodiscard]] QCoro::Task<QStringList> currentCategories(QUrl messageUrl, QString accessToken,
                                                             CancelToken cancel) const;
    [[nodiscard]] QUrl messageUrl(const QString& messagePath, const QString& messageId) const;

    const ProviderHttp& m_http;
    Office365MasterCategoryWriter m_categories;
};

} // namespace qm
