#include "EmailsTabRig.h"
#include "TestMain.h"
#include "WaitForTask.h"

#include "services/store/DatabaseService.h"
#include "state/SelectionState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/mail/PaneFilterMaker.h"
#include "ui/emails/EmailsPane.h"
#include "ui/emails/MailSidebarModel.h"

#include <QSignalSpy>

namespace tst_emailspane {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestEmailsPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theStatusCountIsWhatTheListShows()
    {
        EmailsTabRig tab;
        tab.state().accounts()->setAccounts({tabAccount(u"A"_s)});
        tab.state().mail()->setEmails(sampleMessages({u"1@A:Newsletters"_s, u"2@A:Newsletters"_s, u"3@A:Work"_s}));
        tab.state().preferences()->setHideNewslettersFromEmailsTab(true);
        QCOMPARE(tab.model.pane()->statusCategoryCount(), -1);
        for (const EmailCategory& category : tab.categories()) {
            if (category.name == u"Newsletters"_s)
                tab.state().selection()->setSelectedCategory(category);
        }
        QTRY_COMPARE(tab.model.pane()->paneEmailCount(), 2);
        QCOMPARE(tab.model.pane()->statusCategoryCount(), 2);
        QCOMPARE(tab.model.pane()->listContext(), EmailsPane::ListContext::Category);
        QCOMPARE(tab.model.pane()->listIdentity(), u"none:Newsletters:none"_s);
    }

    // A long list is filtered on a worker once for the sidebar and the
    // pane; each change reaches both, and the last change is what they show.
    void aLongListsPaneFollowsEveryChange()
    {
        EmailsTabRig tab;
        MailSidebarModel sidebar(tab.state(), tab.rig.context().bulkRecategorisation(),
                                 tab.rig.context().paneFilterMaker());
        tab.state().accounts()->setAccounts({tabAccount(u"A"_s)});
        QStringList samples;
        for (int i = 0; i < 3000; ++i)
            samples.append(u"%1@A:%2"_s.arg(i).arg(i % 3 == 0 ? u"Newsletters"_s : u"Work"_s));
        tab.state().preferences()->setHideNewslettersFromEmailsTab(true);
        MailState& mail = *tab.state().mail();
        mail.setEmails(sampleMessages(samples));
        QTRY_COMPARE(tab.model.pane()->paneEmailCount(), 2000);
        QTRY_COMPARE(sidebar.allEmailsCount(), 2000);
        QSignalSpy made(&tab.rig.context().paneFilterMaker(), &PaneFilterMaker::made);

        // Two changes in one turn: the first filter is superseded.
        Email work = mail.emails().at(0);
        work.category = u"Work"_s;
        mail.updateEmail(work);
        Email newsletter = mail.emails().at(1);
        newsletter.category = u"Newsletters"_s;
        mail.updateEmail(newsletter);
        QCOMPARE(tab.model.pane()->paneEmailCount(), 2000);
        QTRY_VERIFY(!tab.model.pane()->paneEmails().isEmpty()
                    && tab.model.pane()->paneEmails().constFirst().key() == work.key());
        QCOMPARE(tab.model.pane()->paneEmailCount(), 2000);
        QTRY_COMPARE(sidebar.allEmailsCount(), 2000);
        QVERIFY(tab.model.pane()->paneEmails().indexOf(newsletter.key()) < 0);
        QCOMPARE(made.count(), 1);
    }

    // A reloaded long list is filtered once, on the reload's worker, for the
    // sidebar and the pane alike.
    void aReloadedListIsFilteredOnceForBoth()
    {
        EmailsTabRig tab;
        MailSidebarModel sidebar(tab.state(), tab.rig.context().bulkRecategorisation(),
                                 tab.rig.context().paneFilterMaker());
        tab.state().accounts()->setAccounts({tabAccount(u"A"_s)});
        QStringList samples;
        for (int i = 0; i < 2500; ++i)
            samples.append(u"%1@A:%2"_s.arg(i).arg(i % 5 == 0 ? u"Newsletters"_s : u"Work"_s));
        QList<Email> emails = sampleMessages(samples);
        for (Email& email : emails)
            email.receivedDate = TestAppContext::start.addDays(-1);
        tab.rig.context().databaseService().saveBatch(emails);
        tab.state().preferences()->setHideNewslettersFromEmailsTab(true);
        const PaneFilterMaker& filters = tab.rig.context().paneFilterMaker();
        QSignalSpy made(&filters, &PaneFilterMaker::made);
        QSignalSpy reloaded(&filters, &PaneFilterMaker::reloaded);

        waitForTask(tab.state().mail()->loadEmailsFromDatabase(true));

        QTRY_COMPARE(tab.model.pane()->paneEmailCount(), 2000);
        QTRY_COMPARE(sidebar.allEmailsCount(), 2000);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(made.count(), 0);
    }

    void aLabelEditReachesTheStoreOfItsAccount()
    {
        EmailsTabRig tab;
        const QList<EmailAccount> accounts{tabAccount(u"A"_s), tabAccount(u"B"_s)};
        tab.state().accounts()->setAccounts(accounts);
        DatabaseService& store = tab.rig.context().databaseService();
        QList<Email> emails = sampleMessages({u"1@A:Work"_s, u"1@B:Work"_s});
        for (Email& email : emails) {
            email.receivedDate = TestAppContext::start.addDays(-1);
            store.saveEmail(email);
        }
        tab.state().mail()->setEmails(emails);
        // Changed at the provider since the list was loaded.
        store.updateReadState({emails[1].key()}, true);
        QSignalSpy writtenBack(&tab.rig.context().messageLabels(), &MessageLabels::writeBackFinished);

        tab.model.pane()->updateSecondaryLabels(emails[1], {SecondaryLabel::travel}, {});
        const auto rows = [&](const QString& letter) {
            return store.fetchEmails(sampleAccountId(letter), TestAppContext::start.addDays(-2), TestAppContext::start);
        };
        const auto stored = [&](const QString& letter) { return rows(letter).constFirst().secondaryLabels; };
        QCOMPARE(stored(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::travel});
        QVERIFY(rows(u"B"_s).constFirst().isRead);
        QVERIFY(stored(u"A"_s).isEmpty());
        QCOMPARE(tab.state().mail()->emails().at(0).secondaryLabels, QList<SecondaryLabel>());
        QCOMPARE(tab.state().preferences()->categoryLearning().getTotalManualCorrections(), 1);

        // A message deleted meanwhile is not stored again.
        store.deleteEmail(emails[0].id, emails[0].providerAccountId);
        tab.model.pane()->updateSecondaryLabels(emails[0], {SecondaryLabel::travel}, {});
        QVERIFY(rows(u"A"_s).isEmpty());

        // The list's form: the message by id and account, the labels by
        // their texts; what names nothing is dropped.
        const QUuid custom = QUuid::createUuid();
        tab.model.pane()->updateLabels(emails[1].id, sampleAccountId(u"B"_s).toString(QUuid::WithoutBraces).toUpper(),
                                       {u"Finance"_s, u"No such label"_s, u"Completed Task"_s},
                                       {custom.toString(QUuid::WithoutBraces).toUpper(), u"garbage"_s});
        QCOMPARE(stored(u"B"_s), (QList<SecondaryLabel>{SecondaryLabel::finance, SecondaryLabel::completedTask}));
        QCOMPARE(rows(u"B"_s).constFirst().customLabelIds, QList<QUuid>{custom});
        QCOMPARE(tab.state().mail()->categorizedEmails().value(emails[1].key()).customLabelIds, QList<QUuid>{custom});
        // Each edit went on to the provider; none is left running when the rig goes.
        QTRY_COMPARE(writtenBack.size(), 3);
    }
};

QM_TEST_GUI_MAIN(TestEmailsPane)

} // namespace tst_emailspane
#include "tst_emailspane.moc"
