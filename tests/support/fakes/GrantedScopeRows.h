#pragma once

#include "models/EmailProvider.h"

#include <QString>
#include <QTest>

namespace qm::test {

// The columns provider, granted (the "scope" of a token reply) and mayWrite
// (whether those scopes let the program change the mailbox), with rows of
// what each provider may grant.
inline void addGrantedScopeRows()
{
    using namespace Qt::StringLiterals;
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QString>("granted");
    QTest::addColumn<bool>("mayWrite");
    const QString google = u"https://www.googleapis.com/auth/"_s;
    const QString graph = u"https://graph.microsoft.com/"_s;
    QTest::addRow("Gmail, everything asked for")
        << EmailProvider::gmail << u"openid %1userinfo.email %1gmail.modify %1gmail.readonly"_s.arg(google) << true;
    // Google's consent screen lets the user leave the permission to change mail out.
    QTest::addRow("Gmail, reading only") << EmailProvider::gmail
                                         << u"openid %1userinfo.email %1gmail.readonly"_s.arg(google) << false;
    QTest::addRow("Gmail, full mail access") << EmailProvider::gmail << u"openid https://mail.google.com/"_s << true;
    QTest::addRow("Office 365, permissions with their resource")
        << EmailProvider::office365 << u"%1Mail.ReadWrite %1User.Read"_s.arg(graph) << true;
    QTest::addRow("Office 365, permissions without their resource")
        << EmailProvider::office365 << u"Mail.ReadWrite Mail.ReadWrite.Shared User.Read"_s << true;
    QTest::addRow("Office 365, reading only")
        << EmailProvider::office365 << u"%1Mail.Read %1MailboxSettings.ReadWrite %1User.Read"_s.arg(graph) << false;
}

} // namespace qm::test
