#pragma once

#include "models/EmailCategory.h"
#include "platform/Sleeper.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

class AppState;
class BulkRecategorisation;
class BulkRecategorizeSheetModel;
class EmailPaneFilter;
class PaneFilterMaker;
struct PreparedPaneFilter;

// The sidebar of the main window: "All Emails", the categories and the
// labels in use with their counts (while the emails tab is shown), and the
// accounts, whose choice narrows the tab that is shown. The counts come from
// one pane filter, recomputed once per event-loop turn after any change that
// moves them, never per row or per drawing.
//
// While it lives it also clears the label whenever a category is chosen
// with a label set, wherever the choice was made.
//
// A category's context menu opens the description editor of that category
// and the bulk recategorisation of its mail; the sidebar holds which of them
// is open, for which category, and the recategorisation sheet's model while
// that sheet is open.
class MailSidebarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/emails/BulkRecategorizeSheetModel.h")
    Q_PROPERTY(bool showsMailSections READ showsMailSections NOTIFY activeTabChanged)
    Q_PROPERTY(int allEmailsCount READ allEmailsCount NOTIFY countsChanged)
    Q_PROPERTY(bool allEmailsSelected READ allEmailsSelected NOTIFY selectionChanged)
    // Each: id, name, description, hasDescription, tooltip, color, count,
    // selected, and recategorizeTitle, the menu's entry for the category's
    // mail (empty when it has none in the pane).
    Q_PROPERTY(QVariantList categories READ categories NOTIFY countsChanged)
    // Each: kind ("predefined" or "custom"), key, name, symbol, color, count, selected.
    Q_PROPERTY(QVariantList labels READ labels NOTIFY countsChanged)
    // Each: id, displayName, email, symbol, selected, and attention: what the
    // last sync left the user to do about it, in the status line's words
    // (empty when it is fine).
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(bool allAccountsSelected READ allAccountsSelected NOTIFY accountsChanged)
    // The chosen row's mark: not on "All Accounts" while there are none.
    Q_PROPERTY(bool allAccountsChecked READ allAccountsChecked NOTIFY accountsChanged)
    Q_PROPERTY(QString accountsSummary READ accountsSummary NOTIFY accountsChanged)
    // The status line's warning about the accounts; empty while all are fine.
    Q_PROPERTY(QString allAccountsAttention READ allAccountsAttention NOTIFY accountsChanged)
    // The category whose description editor is open; empty when none is.
    Q_PROPERTY(QString editingCategoryId READ editingCategoryId NOTIFY sheetsChanged)
    // The category name whose bulk recategorisation is open; empty when none is.
    Q_PROPERTY(QString bulkRecategorizeCategory READ bulkRecategorizeCategory NOTIFY sheetsChanged)
    // The open recategorisation sheet's model; null when none is open.
    Q_PROPERTY(qm::BulkRecategorizeSheetModel* bulkRecategorizeSheet READ bulkRecategorizeSheet NOTIFY sheetsChanged)

public:
    // The target of a bulk recategorisation: a fresh id for every opening.
    struct BulkRecategorizeTarget
    {
        QUuid id;
        QString categoryName;
    };

    explicit MailSidebarModel(QObject* parent = nullptr);
    // `filters`: the pane filter shared with the list pane. `sleeper`: the
    // recategorisation sheet's pause before it closes.
    MailSidebarModel(AppState& state, BulkRecategorisation& recategorisation, PaneFilterMaker& filters,
                     Sleeper sleeper = {}, QObject* parent = nullptr);
    ~MailSidebarModel() override;

    [[nodiscard]] bool showsMailSections() const;
    [[nodiscard]] int allEmailsCount() const { return m_allEmailsCount; }
    [[nodiscard]] bool allEmailsSelected() const;
    [[nodiscard]] const QVariantList& categories() const { return m_categories; }
    [[nodiscard]] const QVariantList& labels() const { return m_labels; }
    [[nodiscard]] QVariantList accounts() const;
    [[nodiscard]] bool allAccountsSelected() const;
    [[nodiscard]] bool allAccountsChecked() const;
    // "1 of 2 accounts"; "No accounts".
    [[nodiscard]] QString accountsSummary() const;
    [[nodiscard]] QString allAccountsAttention() const;

    [[nodiscard]] const std::optional<EmailCategory>& editingCategory() const { return m_editingCategory; }
    [[nodiscard]] QString editingCategoryId() const;
    [[nodiscard]] const std::optional<BulkRecategorizeTarget>& bulkRecategorizeSource() const
    {
        return m_bulkRecategorizeSource;
    }
    [[nodiscard]] QString bulkRecategorizeCategory() const;
    [[nodiscard]] BulkRecategorizeSheetModel* bulkRecategorizeSheet() const { return m_bulkRecategorizeSheet; }

    // Recounts at once rather than on the next turn of the event loop.
    void refresh();

    Q_INVOKABLE void selectAllEmails();
    // Chooses the category, or clears the choice when it is the chosen one.
    Q_INVOKABLE void toggleCategory(const QString& id);
    // `kind` "predefined" with the label's raw text, or "custom" with its id.
    Q_INVOKABLE void toggleLabel(const QString& kind, const QString& key);
    Q_INVOKABLE void selectAllAccounts();
    Q_INVOKABLE void selectAccount(const QString& id);
    // The category menu: "Edit Description" and "Recategorize All N Emails".
    Q_INVOKABLE void editDescription(const QString& categoryId);
    // Opens the sheet over the messages the Emails pane shows for the
    // category, every category of the user offered as the target.
    Q_INVOKABLE void recategorizeAll(const QString& categoryId);
    Q_INVOKABLE void closeDescriptionEditor();
    Q_INVOKABLE void closeBulkRecategorize();

Q_SIGNALS:
    void activeTabChanged();
    void countsChanged();
    void selectionChanged();
    void accountsChanged();
    void sheetsChanged();

private:
    void scheduleRefresh();
    // Refreshes at once, or once a large list's filter is made on a worker.
    void refreshWhenFiltered();
    void clearLabelOnCategoryChoice();
    [[nodiscard]] QVariantList categoryRows(const EmailPaneFilter& filter) const;
    [[nodiscard]] QVariantList labelRows(const EmailPaneFilter& filter) const;
    [[nodiscard]] std::optional<QUuid> activeAccountId() const;
    [[nodiscard]] std::optional<EmailCategory> categoryWithId(const QString& id) const;
    void dropBulkRecategorizeSheet();

    QPointer<AppState> m_state;
    BulkRecategorisation* m_recategorisation = nullptr;
    PaneFilterMaker* m_filters = nullptr;
    Sleeper m_sleeper;
    QTimer m_refresh;
    // The filter of a reloaded list, made on the worker that merged it, or
    // of a changed one, made on another.
    std::shared_ptr<const PreparedPaneFilter> m_prepared;
    int m_allEmailsCount = 0;
    QVariantList m_categories;
    QVariantList m_labels;
    std::optional<EmailCategory> m_editingCategory;
    std::optional<BulkRecategorizeTarget> m_bulkRecategorizeSource;
    BulkRecategorizeSheetModel* m_bulkRecategorizeSheet = nullptr;
};

} // namespace qm
