#include "ui/datamanagement/DataManagementModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CapitalisedFirst.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "platform/FileDialogService.h"
#include "services/data/ExportData.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/DataExportService.h"
#include "state/data/LabelImportService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/datamanagement/DataManagementTexts.h"
#include "ui/state/UiContext.h"

#include <QPointer>
#include <QSaveFile>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QVariantMap dataSummaryRow(const QString& icon, const QString& label, const QString& value,
                           const QString& tone = u"primary"_s)
{
    return {{u"icon"_s, icon}, {u"label"_s, label}, {u"value"_s, value}, {u"tone"_s, tone}};
}

// Writes `bytes` to `path` whole; throws with the file system's description.
void writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(u"DataExport"_s, int(file.error()), file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(u"DataExport"_s, int(file.error()), reason);
    }
    if (!file.commit())
        throw Error(u"DataExport"_s, int(file.error()), file.errorString());
}

} // namespace

DataManagementModel::DataManagementModel(QObject* parent)
    : DataManagementModel(
        [] {
    const AppContext& context = UiContext::appContext();
    return Dependencies{context.appState(),        context.dataExportService(), context.labelImportService(),
                        context.databaseService(), context.fileDialogs(),       context.clock()};
        }(),
        parent)
{
}

DataManagementModel::DataManagementModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_exporter(dependencies.exporter)
    , m_labelImport(dependencies.labelImport)
    , m_database(dependencies.database)
    , m_fileDialogs(dependencies.fileDialogs)
    , m_clock(std::move(dependencies.clock))
{
    const Preferences* preferences = m_state.preferences();
    for (const auto signal : {&Preferences::categoriesChanged, &Preferences::categoryLearningChanged,
                              &Preferences::customLabelsChanged, &Preferences::preferredSendersChanged,
                              &Preferences::llmProviderTypeChanged, &Preferences::customInstructionsChanged})
        connect(preferences, signal, this, &DataManagementModel::summaryChanged);
    connect(m_state.accounts(), &AccountsState::accountsChanged, this, &DataManagementModel::followAccounts);
}

DataManagementModel::~DataManagementModel() = default;

QVariantList DataManagementModel::summaryRows() const
{
    // Counted from the document an export would write now, so that the two
    // never disagree.
    const ExportData data = m_exporter.currentData();
    qint64 totalExamples = 0;
    for (const auto& examples : data.categoryLearning.examples)
        totalExamples += examples.size();
    const qint64 corrections = data.categoryLearning.getTotalManualCorrections();
    return {
        dataSummaryRow(u"folder.fill"_s, u"Categories"_s, numberText(data.categories.size())),
        dataSummaryRow(u"brain.head.profile"_s, u"Learned Examples"_s,
                       countText(data.categoryLearning.examples.size(), u"category", u"categories")),
        dataSummaryRow(u"envelope.fill"_s, u"Total Examples"_s, numberText(totalExamples)),
        dataSummaryRow(u"checkmark.seal.fill"_s, u"Manual Corrections"_s, numberText(corrections),
                       corrections >= 1 ? u"green"_s : u"secondary"_s),
        dataSummaryRow(u"person.fill"_s, u"Accounts"_s, numberText(data.accounts.size())),
        dataSummaryRow(u"tag.fill"_s, u"Custom Labels"_s, numberText(data.customLabels.size())),
        dataSummaryRow(u"star.fill"_s, u"Preferred Senders"_s, numberText(data.preferredSenders.size())),
        dataSummaryRow(u"cpu.fill"_s, u"LLM Settings"_s, capitalisedFirst(data.llmSettings.providerType)),
        dataSummaryRow(u"gearshape.fill"_s, u"Custom Instructions"_s, numberText(data.globalCustomInstructions.size())),
    };
}

void DataManagementModel::setImportMergeMode(ImportMergeMode mode)
{
    if (mode == m_importMergeMode)
        return;
    m_importMergeMode = mode;
    Q_EMIT importMergeModeChanged();
}

void DataManagementModel::setReplaceOnImport(bool replace)
{
    setImportMergeMode(replace ? ImportMergeMode::replace : ImportMergeMode::merge);
}

void DataManagementModel::showAlert(const QString& message)
{
    m_alertMessage = message;
    m_showingAlert = true;
    Q_EMIT alertChanged();
}

void DataManagementModel::dismissAlert()
{
    if (!m_showingAlert)
        return;
    m_showingAlert = false;
    Q_EMIT alertChanged();
}

// ---- Accounts and recovery -------------------------------------------------

bool DataManagementModel::hasAccounts() const
{
    return !m_state.accounts()->accounts().isEmpty();
}

QStringList DataManagementModel::accountChoices() const
{
    QStringList choices{u"Select Account"_s};
    for (const EmailAccount& account : m_state.accounts()->accounts())
        choices.append(account.displayName + u" ("_s + enumToString(account.provider) + u")"_s);
    return choices;
}

int DataManagementModel::selectedAccountIndex() const
{
    if (!m_selectedAccountId)
        return 0;
    const QList<EmailAccount>& accounts = m_state.accounts()->accounts();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (accounts[i].id == *m_selectedAccountId)
            return int(i) + 1;
    }
    return 0;
}

void DataManagementModel::setSelectedAccountIndex(int index)
{
    const QList<EmailAccount>& accounts = m_state.accounts()->accounts();
    std::optional<QUuid> chosen;
    if (index >= 1 && index <= accounts.size())
        chosen = accounts[index - 1].id;
    if (chosen == m_selectedAccountId)
        return;
    m_selectedAccountId = chosen;
    Q_EMIT selectedAccountChanged();
}

std::optional<EmailAccount> DataManagementModel::selectedAccount() const
{
    const int index = selectedAccountIndex();
    if (index == 0)
        return std::nullopt;
    return m_state.accounts()->accounts()[index - 1];
}

void DataManagementModel::followAccounts()
{
    // A chosen account that left the list is no longer chosen.
    if (m_selectedAccountId && selectedAccountIndex() == 0)
        m_selectedAccountId.reset();
    Q_EMIT accountsChanged();
    Q_EMIT selectedAccountChanged();
    Q_EMIT summaryChanged();
}

void DataManagementModel::recoverLabelsFromProvider()
{
    if (m_isImportingLabels)
        return;
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account)
        return;
    m_isImportingLabels = true;
    Q_EMIT isImportingLabelsChanged();
    [[maybe_unused]] QCoro::Task<void> running = runRecovery(*account, m_importMergeMode == ImportMergeMode::merge);
}

QCoro::Task<void> DataManagementModel::runRecovery(EmailAccount account, bool mergeMode)
{
    const QPointer<DataManagementModel> self(this);
    std::optional<LabelImportService::ImportResult> result;
    QString failure;
    try {
        QCoro::Task<LabelImportService::ImportResult> importing = m_labelImport.importLabels(account, mergeMode);
        result = co_await importing;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    m_isImportingLabels = false;
    Q_EMIT isImportingLabelsChanged();
    showAlert(result ? DataManagementTexts::recoveryMessage(*result) : u"Recovery failed: "_s + failure);
    Q_EMIT actionFinished();
}

// ---- Export and import -----------------------------------------------------

QString DataManagementModel::suggestedFileName() const
{
    return DataManagementTexts::suggestedFileName(m_clock.now());
}

void DataManagementModel::chooseExportFile(QWindow* over)
{
    FileDialogService::Request request;
    request.title = u"Export Data"_s;
    request.fileName = suggestedFileName();
    request.nameFilters = {u"JSON files (*.json)"_s};
    request.defaultSuffix = u"json"_s;
    m_fileDialogs.open(request, over, this, [this](const QString& path) { exportTo(path); });
}

void DataManagementModel::chooseImportFile(QWindow* over)
{
    FileDialogService::Request request;
    request.kind = FileDialogService::Kind::open;
    request.title = u"Import Data"_s;
    request.nameFilters = {u"JSON files (*.json)"_s};
    m_fileDialogs.open(request, over, this, [this](const QString& path) { importFrom(path); });
}

void DataManagementModel::exportTo(const QString& path)
{
    try {
        writeWhole(path, m_exporter.exportData());
    } catch (const std::exception& error) {
        showAlert(u"Export failed: "_s + errorDescription(error));
        return;
    }
    showAlert(DataManagementTexts::exported(path));
}

void DataManagementModel::importFrom(const QString& path)
{
    std::optional<ExportData> data;
    try {
        data = m_exporter.importFile(path);
    } catch (const std::exception& error) {
        showAlert(u"Import failed: "_s + errorDescription(error));
        return;
    }
    [[maybe_unused]] QCoro::Task<void> running = runImport(std::move(*data), m_importMergeMode);
}

QCoro::Task<void> DataManagementModel::runImport(ExportData data, ImportMergeMode mode)
{
    const QPointer<DataManagementModel> self(this);
    QCoro::Task<ImportedAccounts> applying = m_exporter.applyImport(data, mode);
    const ImportedAccounts accounts = co_await applying;
    if (!self)
        co_return;
    showAlert(DataManagementTexts::importSummary(data, accounts, mode));
    Q_EMIT actionFinished();
}

// ---- Duplicates ------------------------------------------------------------

QString DataManagementModel::removeDuplicatesText() const
{
    return DataManagementTexts::removeDuplicatesLabel(m_duplicateEmailRows.value_or(0));
}

void DataManagementModel::loadDuplicateCount()
{
    [[maybe_unused]] QCoro::Task<void> counting = runDuplicateCount();
}

QCoro::Task<void> DataManagementModel::runDuplicateCount()
{
    const QPointer<DataManagementModel> self(this);
    const quint64 request = ++m_duplicateCounts;
    std::optional<qint64> count;
    QString failure;
    try {
        QCoro::Task<qint64> counting = m_database.duplicateEmailCount();
        count = co_await counting;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self || request != m_duplicateCounts)
        co_return;
    m_duplicateEmailRows = count.value_or(0);
    Q_EMIT duplicatesChanged();
    if (count)
        co_return;
    showAlert(u"Failed to load duplicate email count: "_s + failure);
    AppLogger::general().error(u"Error loading duplicate email count: %1"_s, failure);
}

void DataManagementModel::removeDuplicateEmails()
{
    if (m_isDeduplicating || m_duplicateEmailRows.value_or(0) < 1)
        return;
    m_isDeduplicating = true;
    Q_EMIT duplicatesChanged();
    [[maybe_unused]] QCoro::Task<void> running = runDeduplication();
}

QCoro::Task<void> DataManagementModel::runDeduplication()
{
    const QPointer<DataManagementModel> self(this);
    const QPointer<MailState> mail(m_state.mail());
    std::optional<qint64> deleted;
    QString failure;
    try {
        QCoro::Task<qint64> removing = m_database.deduplicateEmailsByMessageId();
        deleted = co_await removing;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self) {
        // The tab went meanwhile; the mail still shows the store as it is now.
        if (deleted && mail) {
            [[maybe_unused]] QCoro::Task<void> reloading = mail->loadEmailsFromDatabase(false);
        }
        co_return;
    }
    if (!deleted) {
        m_isDeduplicating = false;
        Q_EMIT duplicatesChanged();
        showAlert(u"Failed to remove duplicates: "_s + failure);
        Q_EMIT actionFinished();
        co_return;
    }
    QCoro::Task<void> reloading = m_state.mail()->loadEmailsFromDatabase(false);
    co_await reloading;
    if (!self)
        co_return;
    // Counted afresh; a count started before this one no longer applies.
    const quint64 request = ++m_duplicateCounts;
    std::optional<qint64> remaining;
    try {
        QCoro::Task<qint64> counting = m_database.duplicateEmailCount();
        remaining = co_await counting;
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    if (request == m_duplicateCounts)
        m_duplicateEmailRows = remaining;
    m_isDeduplicating = false;
    Q_EMIT duplicatesChanged();
    showAlert(DataManagementTexts::removedDuplicates(*deleted));
    Q_EMIT actionFinished();
}

// ---- Maintenance -----------------------------------------------------------

void DataManagementModel::forceRecategorizeAll()
{
    const qint64 corrections = m_state.preferences()->categoryLearning().getTotalManualCorrections();
    MailState& mail = *m_state.mail();
    mail.setCategorizedEmails({});
    mail.setProcessedEmailIds({});
    mail.setEmails({});
    m_state.saveSettings();
    showAlert(DataManagementTexts::cacheCleared(corrections));
}

void DataManagementModel::resetLearning()
{
    m_state.preferences()->setCategoryLearning(CategoryLearning{});
    m_state.saveSettings();
    showAlert(u"Learning data has been reset"_s);
}

void DataManagementModel::clearProcessedIds()
{
    m_state.mail()->setProcessedEmailIds({});
    m_state.saveSettings();
    showAlert(u"Processed email history cleared. Emails can now be re-processed."_s);
}

} // namespace qm
