#include "ui/datamanagement/DataManagementTexts.h"

#include "core/CountText.h"
#include "services/data/ExportData.h"
#include "state/data/ImportedAccounts.h"

#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace qm::DataManagementTexts {

namespace {

QString bulletLines(const QStringList& items)
{
    QStringList lines;
    for (const QString& item : items)
        lines.append(u"   • "_s + item);
    return lines.join(u'\n');
}

} // namespace

QString exported(const QString& path)
{
    return u"Data exported successfully to:\n"_s + QFileInfo(path).fileName();
}

QString importSummary(const ExportData& data, const ImportedAccounts& accounts, ImportMergeMode mode)
{
    QString text = u"Data "_s + (mode == ImportMergeMode::merge ? u"merged"_s : u"replaced"_s)
                   + u" successfully!\n\nImported:\n"_s;
    text += u"- "_s + countText(data.categories.size(), u"category", u"categories") + u"\n"_s;
    text += u"- "_s + countText(data.accounts.size(), u"account", u"accounts") + u"\n"_s;
    text += u"- "_s + countText(data.customLabels.size(), u"custom label", u"custom labels") + u"\n"_s;
    text += u"- "_s + countText(data.preferredSenders.size(), u"preferred sender", u"preferred senders") + u"\n"_s;
    text += u"- "_s + countText(data.globalCustomInstructions.size(), u"custom instruction", u"custom instructions")
            + u"\n"_s;
    text += u"- LLM settings ("_s + data.llmSettings.providerType + u")\n"_s;
    text += u"- Email fetch settings\n"_s;
    // Only an account with no sign-in here needs one: those already signed
    // in on this machine keep it.
    if (!accounts.needingSignIn.isEmpty())
        text += u"\n⚠️ Accounts imported but need re-authentication: "_s + accounts.needingSignIn.join(u", "_s)
                + u".\nGo to Settings → Accounts to authenticate."_s;
    if (const QString notice = accounts.notice(data.skipped, ImportedAccounts::Source::file); !notice.isEmpty())
        text += u"\n\n⚠️ "_s + notice;
    return text;
}

QString recoveryMessage(const LabelImportService::ImportResult& result)
{
    if (result.categoriesAdded == 0 && result.categoriesSkipped == 0)
        return u"No Quillmarsh labels found on this account.\n\nMake sure you've processed emails with Quillmarsh before."_s;
    QString text = u"Recovery complete!\n\n"_s;
    text += u"✅ "_s + countText(result.categoriesAdded, u"category", u"categories") + u" imported\n"_s;
    if (result.categoriesSkipped > 0)
        text += u"⏭️ "_s + countText(result.categoriesSkipped, u"category", u"categories")
                + countNoun(result.categoriesSkipped, u" already exists", u" already exist") + u" (skipped)\n"_s;
    if (!result.secondaryLabelsFound.isEmpty()) {
        QStringList names;
        for (const SecondaryLabel label : result.secondaryLabelsFound)
            names.append(enumToString(label));
        text += u"🏷️ "_s + countText(names.size(), u"secondary label", u"secondary labels") + u" found:\n"_s
                + bulletLines(names) + u"\n"_s;
    }
    if (!result.unmatchedLabels.isEmpty())
        text += u"\n⚠️ "_s + countText(result.unmatchedLabels.size(), u"unknown label", u"unknown labels")
                + u" found (not imported):\n"_s + bulletLines(result.unmatchedLabels);
    return text;
}

QString removeDuplicatesLabel(qint64 rows)
{
    return u"Remove "_s + countText(rows, u"Duplicate", u"Duplicates");
}

QString removedDuplicates(qint64 rows)
{
    return u"Removed "_s + countText(rows, u"duplicate email", u"duplicate emails") + u"."_s;
}

QString cacheCleared(qint64 manualCorrections)
{
    return u"Email cache cleared. Next sync will re-categorize all emails using your current learning data ("_s
           + countText(manualCorrections, u"manual correction", u"manual corrections")
           + u").\n\nClick Sync to recategorize with improved prompts/models."_s;
}

QString suggestedFileName(const QDateTime& at)
{
    return u"Quillmarsh-Backup-"_s + QLocale::c().toString(at.toLocalTime(), u"yyyy-MM-dd-HHmm"_s) + u".json"_s;
}

} // namespace qm::DataManagementTexts
