#pragma once

#include "core/Clock.h"
#include "services/data/ImportMergeMode.h"

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
// Complete: the dialogs' window reaches the invokables from QML.
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>


namespace qm {

class AppState;
class DataExportService;
class DatabaseService;
class FileDialogService;
class LabelImportService;
struct EmailAccount;
struct ExportData;

// The Data tab of the settings window: what an export would hold, the export
// and import of the export document, category recovery from a mailbox's
// labels, the count and removal of duplicate message rows, and the three
// maintenance actions (force recategorisation, reset of the learning data,
// clearing of the processed history). Every outcome ends in the tab's one
// alert. No action asks for confirmation. Main thread.
class DataManagementModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList summaryRows READ summaryRows NOTIFY summaryChanged)
    Q_PROPERTY(bool replaceOnImport READ replaceOnImport WRITE setReplaceOnImport NOTIFY importMergeModeChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(bool showingAlert READ showingAlert NOTIFY alertChanged)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY accountsChanged)
    Q_PROPERTY(QStringList accountChoices READ accountChoices NOTIFY accountsChanged)
    Q_PROPERTY(
        int selectedAccountIndex READ selectedAccountIndex WRITE setSelectedAccountIndex NOTIFY selectedAccountChanged)
    Q_PROPERTY(bool isImportingLabels READ isImportingLabels NOTIFY isImportingLabelsChanged)
    Q_PROPERTY(bool duplicateCountKnown READ duplicateCountKnown NOTIFY duplicatesChanged)
    Q_PROPERTY(qint64 duplicateEmailRows READ duplicateEmailRowsOrZero NOTIFY duplicatesChanged)
    Q_PROPERTY(QString removeDuplicatesText READ removeDuplicatesText NOTIFY duplicatesChanged)
    Q_PROPERTY(bool isDeduplicating READ isDeduplicating NOTIFY duplicatesChanged)

public:
    struct Dependencies
    {
        AppState& state;
        DataExportService& exporter;
        LabelImportService& labelImport;
        DatabaseService& database;
        FileDialogService& fileDialogs;
        Clock clock;
    };

    // Over the screens' application context.
    explicit DataManagementModel(QObject* parent = nullptr);
    explicit DataManagementModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DataManagementModel() override;

    // Nine rows of {icon, label, value, tone}; tone is "primary", "green" or
    // "secondary".
    [[nodiscard]] QVariantList summaryRows() const;

    [[nodiscard]] ImportMergeMode importMergeMode() const { return m_importMergeMode; }
    void setImportMergeMode(ImportMergeMode mode);
    [[nodiscard]] bool replaceOnImport() const { return m_importMergeMode == ImportMergeMode::replace; }
    void setReplaceOnImport(bool replace);

    [[nodiscard]] const QString& alertMessage() const { return m_alertMessage; }
    [[nodiscard]] bool showingAlert() const { return m_showingAlert; }
    Q_INVOKABLE void dismissAlert();

    [[nodiscard]] bool hasAccounts() const;
    // "Select Account", then "<display name> (<provider>)" per account.
    [[nodiscard]] QStringList accountChoices() const;
    // 0 for "Select Account", else the account's place in the list plus one.
    [[nodiscard]] int selectedAccountIndex() const;
    void setSelectedAccountIndex(int index);
    [[nodiscard]] bool isImportingLabels() const { return m_isImportingLabels; }

    [[nodiscard]] bool duplicateCountKnown() const { return m_duplicateEmailRows.has_value(); }
    [[nodiscard]] std::optional<qint64> duplicateEmailRows() const { return m_duplicateEmailRows; }
    [[nodiscard]] qint64 duplicateEmailRowsOrZero() const { return m_duplicateEmailRows.value_or(0); }
    [[nodiscard]] QString removeDuplicatesText() const;
    [[nodiscard]] bool isDeduplicating() const { return m_isDeduplicating; }

    // The name the save dialog offers, with the time of the call.
    [[nodiscard]] QString suggestedFileName() const;
    // The save dialog over `over`, offering that name in the user's
    // documents folder; the file chosen is exported to.
    Q_INVOKABLE void chooseExportFile(QWindow* over);
    // The open dialog over `over`; the file chosen is imported.
    Q_INVOKABLE void chooseImportFile(QWindow* over);
    // Encodes the state as it is now and writes it to `path` whole, or
    // leaves no file there.
    void exportTo(const QString& path);
    // Reads the document at `path` and applies it in the chosen mode; a file
    // that cannot be read changes nothing.
    void importFrom(const QString& path);

    Q_INVOKABLE void recoverLabelsFromProvider();
    // Counts on a worker; `duplicatesChanged` follows. Only the latest
    // count reaches the screen.
    Q_INVOKABLE void loadDuplicateCount();
    Q_INVOKABLE void removeDuplicateEmails();
    Q_INVOKABLE void forceRecategorizeAll();
    Q_INVOKABLE void resetLearning();
    Q_INVOKABLE void clearProcessedIds();

Q_SIGNALS:
    void summaryChanged();
    void importMergeModeChanged();
    void alertChanged();
    void accountsChanged();
    void selectedAccountChanged();
    void isImportingLabelsChanged();
    void duplicatesChanged();
    // An import, recovery or duplicate removal has ended, either way.
    void actionFinished();

private:
    void showAlert(const QString& message);
    void followAccounts();
    [[nodiscard]] std::optional<EmailAccount> selectedAccount() const;
    [[nodiscard]] QCoro::Task<void> runImport(ExportData data, ImportMergeMode mode);
    [[nodiscard]] QCoro::Task<void> runRecovery(EmailAccount account, bool mergeMode);
    [[nodiscard]] QCoro::Task<void> runDuplicateCount();
    [[nodiscard]] QCoro::Task<void> runDeduplication();

    AppState& m_state;
    DataExportService& m_exporter;
    LabelImportService& m_labelImport;
    DatabaseService& m_database;
    FileDialogService& m_fileDialogs;
    Clock m_clock;
    ImportMergeMode m_importMergeMode = ImportMergeMode::merge;
    QString m_alertMessage;
    bool m_showingAlert = false;
    bool m_isImportingLabels = false;
    std::optional<QUuid> m_selectedAccountId;
    std::optional<qint64> m_duplicateEmailRows;
    // Counts started; a count finishing after a later one began is dropped.
    quint64 m_duplicateCounts = 0;
    bool m_isDeduplicating = false;
};

} // namespace qm
