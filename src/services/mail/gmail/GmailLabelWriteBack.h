#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/gmail/GmailLabelWriter.h"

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
    // `authenticationFailed` (the modify refused again after the renewal);
    // the renewal's own error; the lookup's errors unchanged; EmailFetchError
    // with the status as code for any other answer outside 200-299 ("Failed
    // to apply Gmail label (HTTP <status>)"); NetworkError.
    [[nodiscard]] QCoro::Task<void> apply(Email message, QString label, AccountSession session,
                                          Mode mode = Mode::add) const;

    // The modify body: {"addLabelIds": [id]}, with "removeLabelIds" when
    // `mode` replaces the category and other program labels than the
    // category and `keptLabels` exist.
    [[nodiscard]] static QByteArray modifyBody(const GmailLabelWriter::Resolved& resolved, Mode mode,
                                               const QList<SecondaryLabel>& keptLabels);

private:
    // resolveAndModify; when the labels came from a kept list and the
    // modify meets a missing label, the list is dropped and both repeated
    // once with a fresh listing.
    [[nodiscard]] QCoro::Task<HttpResponse> lookUpAndModify(QString label, QUrl url, Mode mode,
                                                            QList<SecondaryLabel> keptLabels,
                                                            AccountSession session) const;
    // The lookup, then the modify with the token as it stands after the
    // lookup (which may have renewed it).
    [[nodiscard]] QCoro::Task<HttpResponse> resolveAndModify(QString label, QUrl url, Mode mode,
                                                             QList<SecondaryLabel> keptLabels,
                                                             AccountSession session) const;
    [[nodiscard]] static bool meetsMissingLabel(int status);

    const ProviderHttp& m_http;
    const GmailLabelWriter& m_labels;
};

} // namespace qm
