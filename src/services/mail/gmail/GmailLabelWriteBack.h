#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/gmail/GmailLabelWriter.h"

#include <QStringList>

#include <memory>
#include <utility>

namespace qm {

// Adds one program label to a Gmail message, creating the label first when
// the account has none of that name.
class GmailLabelWriteBack
{
public:
    // What else the modify does beside adding the label.
    enum class Mode {
        // Only adds: secondary labels accumulate.
        add,
        // Also takes every other "Quillmarsh-" label off the message, and
        // every earlier "QM-" label of a secondary label the message no
        // longer has, so that a recategorised message reads back as it was
        // categorised (as an Outlook category list is replaced whole). The
        // user's own labels, "QM-" names that are no label's display name
        // included, stay.
        replaceCategory,
    };

    GmailLabelWriteBack(const ProviderHttp& http, const GmailLabelWriter& labels);

    // The access token is sent as it is. Every renewal (inside the label
    // lookup, or here after the modify was refused with 401 or 403) becomes
    // the session's account before the next request; a refused modify renews
    // once and repeats the lookup and the modify. Throws AuthenticationError
    // `noAccessToken` (nothing sent),
    // `authenticationFailed` (the modify refused again after the renewal;
    // `missingPermissions` for a 403 whose reason is the token's scope;
    // EmailFetchError::refusedForMessage instead for another 403 while the
    // account's labels are still listed with the renewed token, a listing
    // that then serves the write-backs);
    // the renewal's own error; the lookup's errors unchanged; EmailFetchError
    // with the status as code for any other answer outside 200-299 ("Failed
    // to apply Gmail label (HTTP <status>)"); NetworkError.
    [[nodiscard]] QCoro::Task<void> apply(Email message, QString label, AccountSession session,
                                          Mode mode = Mode::add) const;

    // The category label `category` (replacing the program's earlier
    // labels, as Mode::replaceCategory) and a "QM-" label for each of the
    // message's secondary labels, in one modify. A secondary label whose
    // lookup or creation fails is logged and left out; the category and the
    // other labels are still written. When Gmail refuses the modify that
    // carries secondary labels with 400 (even after a fresh listing), the
    // category is written alone and then each label on its own (as `apply`),
    // so that a label Gmail will not take costs only itself. Completes with true when every label was written,
    // false when one is missing; throws as `apply` when the category fails.
    [[nodiscard]] QCoro::Task<bool> applyCategory(Email message, QString category, AccountSession session) const;

    // The modify body: {"addLabelIds": ids}, with "removeLabelIds" when
    // `mode` replaces the category and other program labels than those added
    // and `keptLabels` exist on the account (`listed`).
    [[nodiscard]] static QByteArray modifyBody(const QStringList& addedIds, const QList<GmailLabel>& listed, Mode mode,
                                               const QList<SecondaryLabel>& keptLabels);

private:
    // The names of one modify: the first is required (its lookup failing
    // fails the write), the others optional.
    struct Plan
    {
        QStringList names;
        Mode mode = Mode::add;
        QList<SecondaryLabel> keptLabels;
    };
    // What a lookup of a plan found: the ids to add, the optional names
    // whose lookup failed with why, and the account's labels.
    struct Lookup
    {
        QStringList ids;
        QList<std::pair<QString, QString>> omitted;
        QList<GmailLabel> listed;
    };
    // The last lookup of a write, kept for its outcome once the modify is answered.
    using LookupSlot = std::shared_ptr<Lookup>;

    // Sends the plan's modify with renewal; the answer, whatever its status.
    [[nodiscard]] QCoro::Task<HttpResponse> send(QUrl url, Plan plan, AccountSession session, LookupSlot found) const;
    // resolveAndModify; when the labels came from a kept list and the
    // modify meets a missing label, the list is dropped and both repeated
    // once with a fresh listing.
    [[nodiscard]] QCoro::Task<HttpResponse> lookUpAndModify(QUrl url, Plan plan, AccountSession session,
                                                            LookupSlot found) const;
    // The lookup, then the modify with the token as it stands after the
    // lookup (which may have renewed it).
    [[nodiscard]] QCoro::Task<HttpResponse> resolveAndModify(QUrl url, Plan plan, AccountSession session,
                                                             LookupSlot found) const;
    [[nodiscard]] QCoro::Task<Lookup> lookUp(Plan plan, AccountSession session) const;
    // The category alone, then each label, after Gmail refused them together.
    [[nodiscard]] QCoro::Task<bool> applyOneByOne(Email message, QString category, AccountSession session) const;
    [[nodiscard]] static bool meetsMissingLabel(int status);
    // Throws for a modify refused with `response` after the renewal: the
    // message's own refusal or the sign-in's (see `apply`).
    [[nodiscard]] QCoro::Task<void> refusedAgain(HttpResponse response, QString subject, AccountSession session) const;
    [[nodiscard]] static QUrl modifyUrl(const ProviderHttp& http, const QString& messageId);
    static void logOmitted(const Email& message, const QString& labelName, const QString& error);

    const ProviderHttp& m_http;
    const GmailLabelWriter& m_labels;
};

} // namespace qm
