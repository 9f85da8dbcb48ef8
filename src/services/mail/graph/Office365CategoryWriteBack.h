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
//
// Graph sets the whole list, so the list sent must not be older than the
// message: every update is made on condition that the message is still at
// the version its categories were read at ("If-Match"). A message changed
// since (412) has its categories read again, and the update is made anew
// over them. The update asks for no answer body ("Prefer: return=minimal")
// and is judged by its status alone.
class Office365CategoryWriteBack
{
public:
    // Conflicts met before a write gives up: each costs a read and an update.
    static constexpr int maxConflicts = 3;

    explicit Office365CategoryWriteBack(const ProviderHttp& http);

    // `category` is the full name, prefix included. The message's `labels`
    // at its `labelsVersion` stand for its categories; without a version
    // they are read from the message first (a GET before the PATCH). The
    // access token is sent as it is, and on a refusal (401 or 403, of the
    // message update or of a master-category request) renewed once through
    // the session and the whole write repeated once. The session's cancel
    // token ends every wait of a retrying client.
    // Throws:
    // - AuthenticationError `noAccessToken` (nothing sent);
    // - AuthenticationError `authenticationFailed` when a master-category
    //   request is refused again after the renewal, `tokenRefreshFailed` when
    //   the renewal after such a refusal fails;
    // - EmailFetchError with the status as code for other refused
    //   master-category or message requests, 412 when the message kept
    //   changing (more than `maxConflicts` times) between a read and the
    //   update;
    // - EmailFetchError -1 "Failed to apply category: <description>" for
    //   everything else (transport and decoding failures, a failed renewal
    //   after a refused update, an update refused again after the renewal),
    //   with the original error as its underlying one;
    // - EmailFetchError::refusedForMessage instead when the update is
    //   refused again with 403 while the account's master categories are
    //   still listed with the renewed token (that listing then serves the
    //   write-backs);
    // - CancellationError when the session's operation was stopped.
    [[nodiscard]] QCoro::Task<void> apply(Email message, QString category, QList<SecondaryLabel> secondaryLabels,
                                          AccountSession session) const;

    // Makes sure the signed-in user's master categories hold each of
    // `names`, each made with its colour where it is missing, from a fresh
    // listing (Office365MasterCategoryWriter::restore): Outlook shows a
    // category that is missing from the list without its colour. A refused
    // token is renewed once through the session and the whole tried again.
    // Throws the requests' errors, AuthenticationError `noAccessToken` and
    // the renewal's errors unchanged.
    [[nodiscard]] QCoro::Task<void> restoreMasterCategories(QStringList names, AccountSession session) const;

    // Office365MasterCategoryWriter::remember of the categories every
    // write-back makes sure of.
    void rememberCategories(const QList<Office365Category>& categories, const QUuid& accountId) const
    {
        m_categories.remember(categories, accountId);
    }

    // The category, then "QM-" + each label's display name, in order, repeats kept.
    [[nodiscard]] static QStringList programNames(const QString& category, const QList<SecondaryLabel>& labels);
    // `programNames` followed by the message's current names that carry
    // neither program prefix, in their order.
    [[nodiscard]] static QStringList mergedCategories(const QStringList& programNames, const QStringList& current);

private:
    // A message's categories and the version they were read at; none when
    // no version came with them.
    struct Categories
    {
        QStringList names;
        std::optional<QString> version;
    };

    // The answer to the message update: refused with 401 or 403, or the
    // categories set. Every failure but a refused nested request (an
    // EmailFetchError 401 or 403) comes as the caller sees it.
    [[nodiscard]] QCoro::Task<HttpResponse> attempt(Email message, QString category,
                                                    QList<SecondaryLabel> secondaryLabels, QString messagePath,
                                                    QUuid accountId, QString accessToken, CancelToken cancel) const;
    // The master categories restored, as the answer of a success.
    [[nodiscard]] QCoro::Task<HttpResponse> restoreOnce(QStringList names, QUuid accountId, QString accessToken,
                                                        CancelToken cancel) const;
    [[nodiscard]] QCoro::Task<HttpResponse> write(Email message, QString category,
                                                  QList<SecondaryLabel> secondaryLabels, QString messagePath,
                                                  QUuid accountId, QString accessToken, CancelToken cancel) const;
    // The update on condition of `current`'s version, when it has one.
    [[nodiscard]] QCoro::Task<HttpResponse> update(QUrl url, QStringList categories, Categories current,
                                                   QString accessToken, CancelToken cancel) const;
    [[nodiscard]] QCoro::Task<Categories> read(QUrl messageUrl, QString accessToken, CancelToken cancel) const;
    [[nodiscard]] QUrl messageUrl(const QString& messagePath, const QString& messageId) const;

    const ProviderHttp& m_http;
    Office365MasterCategoryWriter m_categories;
};

} // namespace qm
