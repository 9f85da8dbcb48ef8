#include "ui/datamanagement/DataManagementTexts.h"

#include "services/data/ExportData.h"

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

QString importSummary(const ExportData& data, ImportMergeMode mode)
{
    QString text = u"Data "_s + (mode == ImportMergeMode::merge ? u"merged"_s : u"replaced"_s)
                   + u" successfully!\n\nImported:\n"_s;
    text += u"- %1 categories\n"_s.arg(data.categories.size());
    text += u"- %1 accounts\n"_s.arg(data.accounts.size());
    text += u"- %1 custom labels\n"_s.arg(data.customLabels.size());
    text += u"- %1 preferred senders\n"_s.arg(data.preferredSenders.size());
    text += u"- %1 custom instructions\n"_s.arg(data.globalCustomInstructions.size());
    text += u"- LLM settings ("_s + data.llmSettings.providerType + u")\n"_s;
    text += u"- Email fetch settings\n"_s;
    if (!data.accounts.isEmpty())
        text += u"\n⚠️ Accounts imported but need re-authentication.\nGo to Settings > Accounts to authenticate."_s;
    if (!data.skipped.isEmpty())
        text += u"\n\n⚠️ "_s + data.skipped.notice();
    return text;
}

QString recoveryMessage(const LabelImportService::ImportResult& result)
{
    if (result.categoriesAdded == 0 && result.categoriesSkipped == 0)
        return u"No Quillmarsh labels found on this account.\n\nMake sure you've processed emails with Quillmarsh before."_s;
    QString text = u"Recovery complete!\n\n"_s;
    text += u"✅ %1 categories imported\n"_s.arg(result.categoriesAdded);
    if (result.categoriesSkipped > 0)
        text += u"⏭️ %1 categories already exist (skipped)\n"_s.arg(result.categoriesSkipped);
    if (!result.secondaryLabelsFound.isEmpty()) {
        QStringList names;
        for (const SecondaryLabel label : result.secondaryLabelsFound)
            names.append(enumToString(label));
        text += u"🏷️ %1 secondary labels found:\n"_s.arg(names.size()) + bulletLines(names) + u"\n"_s;
    }
    if (!result.unmatchedLabels.isEmpty())
        text += u"\n⚠️ %1 unknown labels found (not imported):\n"_s.arg(result.unmatchedLabels.size())
                + bulletLines(result.unmatchedLabels);
    return text;
}

QString removeDuplicatesLabel(qint64 rows)
{
    return u"Remove %1 Duplicate"_s.arg(rows) + (rows == 1 ? QString() : u"s"_s);
}

QString removedDuplicates(qint64 rows)
{
    return u"Removed %1 duplicate email"_s.arg(rows) + (rows == 1 ? QString() : u"s"_s) + u"."_s;
}

QString cacheCleared(qint64 manualCorrections)
{
    return u"Email cache cleared. Next sync will re-categorize all emails using your current learning data (%1 manual corrections).\n\nClick Sync to recategorize with improved prompts/models."_s
        .arg(manualCorrections);
}

QString suggestedFileName(const QDateTime& at)
{
    return u"Quillmarsh-Backup-"_s + QLocale::c().toString(at.toLocalTime(), u"yyyy-MM-dd-HHmm"_s) + u".json"_s;
}

} // namespace qm::DataManagementTexts
