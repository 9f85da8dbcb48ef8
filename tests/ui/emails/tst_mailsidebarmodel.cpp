#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"
#include "ui/emails/MailSidebarModel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QVariantMap>

namespace tst_mailsidebarmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

struct Sidebar
{
    TestAppContext rig;
    MailSidebarModel model{rig.context().appState(), rig.context().bulkRecategorisation(),
                           rig.context().paneFilterMaker()};

    Sidebar()
    {
        state().accounts()->setAccounts(sampleAccounts({u"A"_s, u"B"_s}));
        state().preferences()->setCategories(sampleCategories({u"Work"_s, u"Personal"_s, u"Newsletters"_s}));
        QList<Email> emails = sampleMessages({u"1@A:Work"_s, u"2@B:Work"_s, u"3@A:Newsletters"_s, u"4@A"_s});
        emails[0].secondaryLabels = {SecondaryLabel::finance};
        state().mail()->setEmails(emails);
        model.refresh();
    }

    AppState& state() { return rig.context().appState(); }
    QString categoryId(int index) { return state().preferences()->categories().at(index).id.toString(); }

    // "Work 2" for each category row shown.
    QStringList categoryRows()
    {
        QStringList rows;
        for (const QVariant& row : model.categories()) {
            const QVariantMap map = row.toMap();
            rows.append(map[u"name"_s].toString() + u" "_s + map[u"count"_s].toString());
        }
        return rows;
    }
};

} // namespace

class TestMailSidebarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsFollowTheState()
    {
        Sidebar sidebar;
        // Newsletters are hidden by default: no row, not counted in All Emails.
        QCOMPARE(sidebar.categoryRows(), QStringList{u"Work 2"_s});
        QCOMPARE(sidebar.model.allEmailsCount(), 3);
        sidebar.state().preferences()->setHideNewslettersFromEmailsTab(false);
        QTRY_COMPARE(sidebar.categoryRows(), (QStringList{u"Work 2"_s, u"Newsletters 1"_s}));
        sidebar.state().accounts()->setCurrentAccount(sampleAccount(u"B"_s));
        QTRY_COMPARE(sidebar.categoryRows(), QStringList{u"Work 1"_s});
        QCOMPARE(sidebar.model.labels().size(), 1);
        QCOMPARE(sidebar.model.labels().constFirst().toMap()[u"count"_s].toInt(), 0);
    }

    void selectionRules()
    {
        Sidebar sidebar;
        SelectionState& selection = *sidebar.state().selection();
        sidebar.model.toggleCategory(sidebar.categoryId(0));
        QCOMPARE(selection.selectedCategory()->name, u"Work"_s);
        sidebar.model.toggleCategory(sidebar.categoryId(0));
        QVERIFY(!selection.selectedCategory());
        QVERIFY(sidebar.model.allEmailsSelected());

        sidebar.model.toggleLabel(u"predefined"_s, u"Finance"_s);
        QCOMPARE(selection.emailSelectedLabel(), EmailSelectedLabel::predefined(SecondaryLabel::finance));
        // A category chosen anywhere clears the label.
        selection.setSelectedCategory(sidebar.state().preferences()->categories().at(1));
        QVERIFY(!selection.emailSelectedLabel());
        // The chosen category keeps its row without mail.
        QTRY_COMPARE(sidebar.categoryRows(), (QStringList{u"Work 2"_s, u"Personal 0"_s}));
        sidebar.model.toggleLabel(u"predefined"_s, u"Finance"_s);
        QVERIFY(!selection.selectedCategory());
        sidebar.model.toggleLabel(u"predefined"_s, u"Finance"_s);
        QVERIFY(!selection.emailSelectedLabel());
    }

    void accountsNarrowTheTabShown()
    {
        Sidebar sidebar;
        const QString b = sampleAccountId(u"B"_s).toString();
        sidebar.state().selection()->setActiveTab(AppTab::tasks);
        sidebar.model.selectAccount(b);
        QCOMPARE(sidebar.state().tasks()->taskAccountFilter(), std::optional(sampleAccountId(u"B"_s)));
        QVERIFY(!sidebar.state().accounts()->currentAccount());
        QVERIFY(!sidebar.model.showsMailSections());
        sidebar.state().selection()->setActiveTab(AppTab::emails);
        QVERIFY(sidebar.model.allAccountsSelected());
        sidebar.model.selectAccount(b);
        sidebar.model.selectAccount(b);
        QCOMPARE(sidebar.state().accounts()->currentAccount()->id, sampleAccountId(u"B"_s));
        QCOMPARE(sidebar.model.accountsSummary(), u"2 of 2 accounts"_s);
        sidebar.model.selectAllAccounts();
        QVERIFY(!sidebar.state().accounts()->currentAccount());
        QCOMPARE(sidebar.state().tasks()->taskAccountFilter(), std::optional(sampleAccountId(u"B"_s)));
    }

    // An account the last sync failed for, or that must sign in again, is
    // marked as the status line names it, and so is "All Accounts"; the
    // chosen row's mark is no sign of health, and with no accounts there is
    // nothing to choose.
    void accountRowsShowWhatTheLastSyncLeft()
    {
        Sidebar sidebar;
        const auto attentionOf = [&sidebar] {
            QStringList rows;
            for (const QVariant& row : sidebar.model.accounts())
                rows.append(row.toMap()[u"attention"_s].toString());
            return rows;
        };
        QCOMPARE(attentionOf(), (QStringList{QString(), QString()}));
        QCOMPARE(sidebar.model.allAccountsAttention(), QString());

        QSignalSpy changed(&sidebar.model, &MailSidebarModel::accountsChanged);
        ProcessingState& processing = *sidebar.state().processing();
        processing.markSyncFailed(sampleAccountId(u"B"_s));
        QVERIFY(!changed.isEmpty());
        const QString failed = u"b@example.com needs attention: the last sync failed"_s;
        QCOMPARE(attentionOf(), (QStringList{QString(), failed}));
        QCOMPARE(sidebar.model.allAccountsAttention(), failed);

        changed.clear();
        processing.markNeedsSignIn(sampleAccountId(u"A"_s));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(attentionOf(), (QStringList{u"a@example.com needs attention: sign in again"_s, failed}));
        QCOMPARE(sidebar.model.allAccountsAttention(), u"a@example.com needs attention: sign in again"_s);
        processing.markNeedsSignIn(sampleAccountId(u"B"_s));
        QCOMPARE(sidebar.model.allAccountsAttention(), u"2 accounts need attention: sign in again"_s);

        processing.clearNeedsSignIn(sampleAccountId(u"A"_s));
        processing.clearNeedsSignIn(sampleAccountId(u"B"_s));
        processing.clearSyncFailed(sampleAccountId(u"B"_s));
        QCOMPARE(attentionOf(), (QStringList{QString(), QString()}));
        QVERIFY(sidebar.model.allAccountsChecked());

        sidebar.state().accounts()->setAccounts({});
        QVERIFY(sidebar.model.allAccountsSelected());
        QVERIFY(!sidebar.model.allAccountsChecked());
        QCOMPARE(sidebar.model.accountsSummary(), u"No accounts"_s);
    }

    // A category's menu: its description editor, and the bulk
    // recategorisation of the mail the pane shows for it.
    void theCategoryMenuOpensItsSheets()
    {
        Sidebar sidebar;
        sidebar.state().selection()->setSelectedCategory(sidebar.state().preferences()->categories().at(1));
        QTRY_COMPARE(sidebar.categoryRows(), (QStringList{u"Work 2"_s, u"Personal 0"_s}));
        const auto title = [&sidebar](int row) {
            return sidebar.model.categories().at(row).toMap()[u"recategorizeTitle"_s].toString();
        };
        QCOMPARE(title(0), u"Recategorize All 2 Emails"_s);
        QCOMPARE(title(1), QString());

        QSignalSpy sheets(&sidebar.model, &MailSidebarModel::sheetsChanged);
        sidebar.model.editDescription(sidebar.categoryId(1));
        QCOMPARE(sidebar.model.editingCategory()->name, u"Personal"_s);
        QCOMPARE(QUuid(sidebar.model.editingCategoryId()), QUuid(sidebar.categoryId(1)));
        sidebar.model.editDescription(QUuid::createUuid().toString());
        QCOMPARE(sidebar.model.editingCategory()->name, u"Personal"_s);
        sidebar.model.closeDescriptionEditor();
        QVERIFY(sidebar.model.editingCategoryId().isEmpty());

        QVERIFY(!sidebar.model.bulkRecategorizeSheet());
        sidebar.model.recategorizeAll(sidebar.categoryId(0));
        const QUuid first = sidebar.model.bulkRecategorizeSource()->id;
        QCOMPARE(sidebar.model.bulkRecategorizeCategory(), u"Work"_s);
        const QPointer<BulkRecategorizeSheetModel> sheet = sidebar.model.bulkRecategorizeSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->subtitle(), u"Moving emails from 'Work'"_s);
        QCOMPARE(sheet->rowCount(), 2);
        QCOMPARE(sheet->targetNames(), (QStringList{u"Personal"_s, u"Newsletters"_s}));

        sidebar.model.recategorizeAll(sidebar.categoryId(0));
        QVERIFY(sidebar.model.bulkRecategorizeSource()->id != first);
        QVERIFY(sidebar.model.bulkRecategorizeSheet() != sheet);
        QTRY_VERIFY(!sheet);
        sidebar.model.closeBulkRecategorize();
        QVERIFY(!sidebar.model.bulkRecategorizeSource());
        QVERIFY(!sidebar.model.bulkRecategorizeSheet());
        QCOMPARE(sheets.size(), 5);
    }
};

QM_TEST_GUI_MAIN(TestMailSidebarModel)

} // namespace tst_mailsidebarmodel
#include "tst_mailsidebarmodel.moc"
