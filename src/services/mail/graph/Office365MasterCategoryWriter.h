#pragma once

#include "services/mail/AccountTurns.h"
#include "services/mail/KeptAccountLists.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/Office365Category.h"
#include "services/mail/graph/Office365MasterCategories.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace qm {

// Creates and recolours Outlook master categories, each with the colour
// preset of its name (CategoryColorPresets). Each account's master
// categories are listed once and kept for the run of the program
// (KeptAccountLists), the categories created here added to them. Never
// renews the token: an answer of 401 or 403 is an EmailFetchError with that
// code for the caller to act on.
//
// Names are matched case-sensitively, canonically equivalent texts counting
// as equal. A single category is addressed by its Graph id, never by its
// display name, which Graph does not accept in that path.
class Office365MasterCategoryWriter
{
public:
    explicit Office365MasterCategoryWriter(const ProviderHttp& http);

    // Makes sure a master category of each name in `categories` exists
    // under `mailboxPath` of account `accountId`: from the kept list, or a
    // listing when there is none, creates, in order, each name none has. A
    // kept list that lacks a name is listed afresh before anything is
    // created, so a category made meanwhile elsewhere is found. Calls for
    // one account run one after another, so that writes started together
    // list and create a name once. Throws the listing's and the creation's
    // errors unchanged. `cancel` ends the waits of a retrying client, here
    // and in `create` and `patchColor`.
    [[nodiscard]] QCoro::Task<void> getOrCreate(QStringList categories, QUuid accountId, QString mailboxPath,
                                                QString accessToken, CancelToken cancel = {}) const;
    // The same from a fresh listing whatever a pass keeps, so that a
    // category deleted in Outlook meanwhile is made again.
    [[nodiscard]] QCoro::Task<void> restore(QStringList categories, QUuid accountId, QString mailboxPath,
                                            QString accessToken, CancelToken cancel = {}) const;

    // Lists the account's master categories afresh with `accessToken` and
    // keeps them: true when the provider answered with them, false when it
    // refused or failed otherwise. Throws CancellationError once `cancel`
    // stopped it.
    [[nodiscard]] QCoro::Task<bool> relist(QUuid accountId, QString mailboxPath, QString accessToken,
                                           CancelToken cancel = {}) const;
    // Keeps a listing of the account's master categories made elsewhere (a
    // check of the account's permissions) in place of the kept list.
    void remember(const QList<Office365Category>& categories, const QUuid& accountId) const;

    // Creates `category` with its preset and completes with the new
    // category's id when the answer names it. An answer of 409 (it exists
    // already, perhaps in another letter case) recolours the existing one,
    // found by a new listing, and completes with its id when it was found;
    // a failure to find or recolour it is only logged. Throws EmailFetchError with the status as
    // code for any other answer outside 200-299 ("Failed to create Office 365
    // category (HTTP <status>)"); NetworkError.
    [[nodiscard]] QCoro::Task<std::optional<QString>> create(QString category, QString mailboxPath, QString accessToken,
                                                             CancelToken cancel = {}) const;

    // Gives `category` its preset: recolours it when `existing` holds it with
    // an id, creates it otherwise. Completes with its id when known. Errors
    // of either call unchanged.
    [[nodiscard]] QCoro::Task<std::optional<QString>> updateColor(QString category, QList<Office365Category> existing,
                                                                  QString mailboxPath, QString accessToken) const;

    // Sets the colour of the category with Graph id `categoryId`;
    // `displayName` names it in log lines. Throws EmailFetchError with the
    // status as code for any answer outside 200-299 ("Failed to update Office
    // 365 category color (HTTP <status>)"); NetworkError.
    [[nodiscard]] QCoro::Task<void> patchColor(QString categoryId, QString displayName, QString color,
                                               QString mailboxPath, QString accessToken, CancelToken cancel = {}) const;

    // The first entry named `name`; failing that, when `ignoringCase`, the
    // first whose name differs only in letter case (Outlook refuses such a
    // twin with 409).
    [[nodiscard]] static std::optional<Office365Category> find(const QList<Office365Category>& categories,
                                                               const QString& name, bool ignoringCase = false);

private:
    [[nodiscard]] QCoro::Task<void> ensure(QStringList categories, QUuid accountId, QString mailboxPath,
                                           QString accessToken, bool fresh, CancelToken cancel) const;
    // The listed category `category` collides with; throws EmailFetchError
    // -1 when there is none with an id.
    [[nodiscard]] QCoro::Task<Office365Category> findExisting(QString category, QString mailboxPath,
                                                              QString accessToken, CancelToken cancel) const;
    [[nodiscard]] QUrl collectionUrl(const QString& mailboxPath) const;
    // The account's categories, from the kept list when there is one and
    // not `fresh`.
    [[nodiscard]] QCoro::Task<QList<Office365Category>> listed(QUuid accountId, QString mailboxPath,
                                                               QString accessToken, bool fresh,
                                                               CancelToken cancel) const;
    [[nodiscard]] static QStringList missing(const QStringList& categories, const QList<Office365Category>& listed);

    const ProviderHttp& m_http;
    Office365MasterCategories m_listing;
    KeptAccountLists<Office365Category> m_kept;
    // One look-up of an account's categories at a time.
    AccountTurns m_turns;
};

} // namespace qm
