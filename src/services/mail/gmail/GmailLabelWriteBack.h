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
        // Also takes every other "Quillmarsh-" label off the message, so that
        // a recategorised message carries one category and reads back as it.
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
    // `mode` replaces the category and other category labels exist.
    [[nodiscard]] static QByteArray modifyBody(const GmailLabelWriter::Resolved& resolved, Mode mode);

private:
    // The lookup, then the modify with the token as it stands after the
    // lookup (which may have renewed it).
    [[nodiscard]] QCoro::Task<HttpResponse> lookUpAndModify(QString label, QUrl url, Mode mode,
                                                            AccountSession session) const;

    const ProviderHttp& m_http;
    const GmailLabelWriter& m_labels;
};

} // namespace qm
