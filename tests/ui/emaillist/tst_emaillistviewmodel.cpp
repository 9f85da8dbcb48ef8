/*
 * Exercises the list's view model over a rig with mail in it: key presses, sorting and searching,
 * the count in the header, and the display of encoded headers. Most tests act on the model as the
 * user interface would and then read its properties or count its signals. The last one goes
 * further down, writing raw rows to the databases, reloading the mail state and handing the result
 * to the list.
 */
#include "TestMain.h"
#include "ui/emaillist/ListRig.h"

#include "models/NewsletterSender.h"
#include "services/store/NewsletterSenderDatabaseService.h"

#include <QSignalSpy>

namespace tst_emaillistviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailListViewModel::Alert;

class EmailListViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysActOnTheFocusOrTheSelection()
    {
        ListRig rig;
        QSignalSpy opened(&rig.list, &EmailListViewModel::selectRequested);
        QSignalSpy previewed(&rig.list, &EmailListViewModel::quickLookRequested);
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.escapePressed();
        QCOMPARE(rig.list.selectionCount(), 0);

        // No focus and two selected: Return does nothing.
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.moveFocus(true, false);
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.resetTapTiming();
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s});
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        // Toggling g0 on and off leaves it focused but not selected, while o0 stays selected. That
        // sets the focus and the selection apart, and Return below opens g0, so the focus wins.
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        rig.list.spacePressed();
        QCOMPARE(previewed.size(), 1);
        rig.list.setIsQuickLookShowing(true);
        // While the preview is showing, Escape asks for quick look once more, which brings the
        // count from 1 to 2.
        rig.list.escapePressed();
        QCOMPARE(previewed.size(), 2);
        rig.list.returnPressed();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), u"g0"_s);

        // Delete asks as the bulk bar does, and only for a visible selection.
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::DeleteConfirm);
        // The alert has to be closed here, or the check for None at the end could not tell a new
        // alert from this one.
        rig.list.answerAlert(0);
        // No row matches this text, so o0 is selected below without being visible.
        rig.list.setSearchText(u"nothing matches"_s);
        rig.select({u"o0"_s});
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::None);
    }

    void searchAndSortClearTheSelection()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s});
        rig.list.changeSortOrderSafely(EmailListModel::SortOrder::Sender);
        QCOMPARE(rig.list.selectionCount(), 0);
        // The selection is gone as soon as the call returns, but the new order may arrive later,
        // so this check polls for it.
        QTRY_COMPARE(rig.list.sortOrder(), EmailListModel::SortOrder::Sender);

        rig.list.selectAll();
        // Changing the search text is enough to drop the selection, whether or not the selected
        // rows still match.
        rig.list.setSearchText(u"o"_s);
        QCOMPARE(rig.list.selectionCount(), 0);
    }

    // The header counts the rows the search leaves; only a list without
    // messages shows the empty state.
    void headerCountsWhatTheListShows()
    {
        ListRig rig;
        QSignalSpy counted(&rig.list, &EmailListViewModel::countTextChanged);
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        rig.list.setSearchText(u"Message 0"_s);
        QCOMPARE(rig.list.countText(), u"2 emails"_s);
        // One signal for each change of the text: 5 to 2 here, then 2 to 0 and 0 back to 5, which
        // makes three by the end.
        QCOMPARE(counted.size(), 1);
        rig.list.setSearchText(u"no such words"_s);
        QCOMPARE(rig.list.countText(), u"0 emails"_s);
        // The total ignores the search, so a search without matches can be told from a list
        // without messages.
        QCOMPARE(rig.list.emailCount(), 5);
        rig.list.setSearchText({});
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        QCOMPARE(counted.size(), 3);
    }

    // Earlier versions stored the subject and the names of a message, and
    // what tasks and newsletter senders copied of them, as the headers wrote
    // them: they read back decoded, and the search finds the decoded words.
    void storedEncodedWordsAreShownAndFoundDecoded()
    {
        ListRig rig;
        // In the Q form =E9 is the Latin-1 byte for é and an underscore stands for a space, so
        // this reads "Café crème". The sender uses the B form, which is Base64, and the recipient
        // below uses Q over UTF-8, where Å takes two bytes.
        const QString subject = u"=?ISO-8859-1?Q?Caf=E9_cr=E8me?="_s;
        const QString sender = u"=?ISO-8859-1?B?Wm/rIMVuZ3N0cvZt?="_s;
        Email stored = BulkOperationRig::messages(u"raw"_s, 1, rig.gmail).constFirst();
        stored.subject = subject;
        stored.from = {sender, u"zoe@example.com"_s};
        stored.to = {{u"=?UTF-8?Q?=C3=85sa?="_s, u"asa@example.com"_s}};
        AppContext& context = rig.app.context();
        context.databaseService().saveEmail(stored);
        EmailTask task = EmailTask::create(stored, rig.app.clock.clock());
        // Set by hand, so the saved task holds the encoded words whatever create() makes of the
        // message.
        task.emailSubject = subject;
        task.emailSenderName = sender;
        context.taskDatabaseService().saveTask(task);
        context.newsletterSenderDatabaseService().saveSender(
            {QUuid::createUuid(), u"zoe@example.com"_s, sender, 1, stored.receivedDate, {subject}, std::nullopt});

        // The rows must be saved before this load, and the load finished before the list takes the
        // messages over from the mail state.
        waitForTask(rig.state().mail()->loadEmailsFromDatabase(true));
        rig.list.setEmails(rig.state().mail()->emails());
        // The stored subject spells this word "cr=E8me", so a match shows that the search runs on
        // decoded text.
        rig.list.setSearchText(u"crème"_s);

        QCOMPARE(rig.list.countText(), u"1 email"_s);
        rig.list.setSearchText(u"Zoë"_s);
        QCOMPARE(rig.list.countText(), u"1 email"_s);
        // Looked up by message id and account, as the position among the rig's other messages is
        // not fixed here. The check below guards the access by index.
        const qsizetype at = rig.state().mail()->indexOf(stored.id, rig.gmail.id);
        QVERIFY(at >= 0);
        const Email& shown = rig.state().mail()->emails().at(at);
        QCOMPARE(shown.subject, u"Café crème"_s);
        QCOMPARE(shown.from.name, u"Zoë Ångström"_s);
        QCOMPARE(shown.to.constFirst().name, u"Åsa"_s);
        // Tasks and senders keep their own copies of the words, so each is read back from its own
        // table.
        const QList<EmailTask> tasks = context.taskDatabaseService().fetchAllTasks();
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.constFirst().emailSubject, u"Café crème"_s);
        QCOMPARE(tasks.constFirst().emailSenderName, u"Zoë Ångström"_s);
        const QList<NewsletterSender> senders = context.newsletterSenderDatabaseService().fetchAllSenders();
        QCOMPARE(senders.size(), 1);
        QCOMPARE(senders.constFirst().senderName, u"Zoë Ångström"_s);
        QCOMPARE(senders.constFirst().sampleSubjects, QStringList{u"Café crème"_s});
    }
};

QM_TEST_MAIN(EmailListViewModelTest)

} // namespace tst_emaillistviewmodel

#include "tst_emaillistviewmodel.moc"
