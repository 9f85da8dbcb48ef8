#include "ui/backups/BackupTexts.h"

#include "core/ByteCountText.h"
#include "core/CountText.h"
#include "core/DateTexts.h"

using namespace Qt::StringLiterals;

namespace qm::BackupTexts {

QString dateTime(const QDateTime& at, const QTimeZone& zone, const QLocale& locale)
{
    return shownDateTime(at, zone, locale);
}

QString size(qint64 bytes)
{
    return fileStyleByteCount(bytes);
}

QString restoreMessage(const BackupMetadata& backup, const std::optional<QStringList>& signIns, const QTimeZone& zone,
                       const QLocale& locale)
{
    // The tokens stay in the keyring: only an account whose token is gone
    // (one removed since the backup) must sign in again.
    QString warning =
        u"\n\n\u26A0\uFE0F IMPORTANT: You will need to re-authenticate all email accounts after restore for "
        u"security reasons."_s;
    QString tokens = u"OAuth tokens (you'll need to sign in again)"_s;
    if (signIns && signIns->isEmpty()) {
        warning.clear();
        tokens = u"OAuth tokens (your accounts stay signed in)"_s;
    } else if (signIns) {
        warning = u"\n\n\u26A0\uFE0F IMPORTANT: You will need to sign in again to "_s + signIns->join(u", "_s)
                  + u" after restore."_s;
    }
    return u"This will replace all current data with data from "_s + dateTime(backup.createdAt, zone, locale) + u"."_s
           + warning + u"\n\nWhat will be restored:\n\u2022 "_s + countText(backup.emailCount, u"email", u"emails")
           + u"\n\u2022 "_s + countText(backup.taskCount, u"task", u"tasks") + u"\n\u2022 "_s
           + countText(backup.accountCount, u"account configuration", u"account configurations")
           + u"\n\nWhat will NOT be restored:\n\u2022 "_s + tokens
           + u"\n\nThe app will automatically restart after restore to reload the database.\n\nThis action cannot be "
             u"undone."_s;
}

QString deleteMessage(const BackupMetadata& backup, const QTimeZone& zone, const QLocale& locale)
{
    return u"Are you sure you want to delete the backup from "_s + dateTime(backup.createdAt, zone, locale)
           + u"? This cannot be undone."_s;
}

} // namespace qm::BackupTexts
