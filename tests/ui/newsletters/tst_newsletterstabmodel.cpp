/*
 * Checks the model of the whole Newsletters tab: its three modes, the counts it passes on from the
 * feed, and how toolbar actions and feed keys turn into questions to the user. The tests select
 * rows in the feed, act on the tab, and read the outcome from the feed's selection or from the
 * pending alert. The alerts are only looked at, not confirmed, so no mail is archived or deleted
 * here.
 */
#include "TestMain.h"
#include "ui/newsletters/FeedRig.h"

#include "state/mail/MailState.h"
#include "ui/newsletters/NewsletterFeedActions.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/newsletters/NewsletterViewMode.h"
#include "ui/newsletters/NewslettersTabModel.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <memory>

namespace tst_newsletterstabmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using Mode = NewsletterViewMode::Mode;
using Alert = NewsletterFeedActions::Alert;

namespace {

// The account id as text without braces, the form in which it is passed to toggleSelection().
QString accountA()
{
    return test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces);
}

// The tab over the feed rig, with newsletters n1 to n4 loaded, n2 and n4 read.
struct TabRig : test::FeedRig
{
    // The mail is set before the tab is built, and refresh() then fills the feed, so tests start
    // with four rows and two unread without waiting for a signal.
    TabRig()
    {
        QList<Email> emails = newsletters({u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s});
        emails[1].isRead = true;
        emails[3].isRead = true;
        state().mail()->setEmails(emails);
        // The tab is given pointers to the rig's own members and a clock that reads now through
        // this, so the rig must not be moved while the tab exists.
        tab = std::make_unique<NewslettersTabModel>(
            NewslettersTabModel::Dependencies{state(), &quickLook, &windows, [this] { return now; },
                                              NewsletterFeedActions::dependenciesOf(app.context())});
        tab->feed()->refresh();
    }

    [[nodiscard]] NewsletterFeedModel& feed() { return *tab->feed(); }
    [[nodiscard]] NewsletterFeedActions& actions() { return *tab->actions(); }
    // Toggles each id in turn, so naming one that is already selected would unselect it. The last
    // id becomes both the focused and the last selected row.
    void select(const QStringList& ids)
    {
        for (const QString& id : ids)
            feed().toggleSelection(id, accountA());
    }

    // A member of the derived struct, so it is destroyed before the FeedRig parts it points to.
    std::unique_ptr<NewslettersTabModel> tab;
};

} // namespace

class TestNewslettersTabModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The mode number serves as enum value, as position in viewModes() and as view mode index, so
    // the three have to stay in step when a mode is added or moved.
    void modesAndSubtitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("feed") << u"Feed"_s << 0 << u"Your newsletter reading feed"_s;
        QTest::newRow("manage") << u"Manage"_s << 1 << u"Manage subscriptions and find unsubscribe links"_s;
        QTest::newRow("senders") << u"Senders"_s << 2 << u"Email senders you want to keep receiving emails from"_s;
    }
    void modesAndSubtitles()
    {
        QFETCH(QString, title);
        QFETCH(int, mode);
        QFETCH(QString, subtitle);
        TabRig rig;
        QCOMPARE(NewsletterViewMode::fromTitle(title), std::optional(static_cast<Mode>(mode)));
        QCOMPARE(NewslettersTabModel::viewModes().at(mode).toMap().value(u"title"_s).toString(), title);
        rig.tab->setViewModeIndex(mode);
        QCOMPARE(rig.tab->subtitle(), subtitle);
    }

    // Titles match exactly: another letter case, a trailing blank or an empty text gives no mode,
    // not a default one.
    void onlyTheThreeTitlesAreModes()
    {
        for (const QString& text : {u"feed"_s, u"Manage "_s, u""_s, u"Newsletters"_s})
            QCOMPARE(NewsletterViewMode::fromTitle(text), std::nullopt);
    }

    // Leaving the feed empties the selection and forgets the last selected
    // row; the focus, the search and the range anchor stay. Coming back
    // shows the feed newest first again.
    void leavingTheFeedEmptiesTheSelection()
    {
        TabRig rig;
        rig.feed().setSearchText(u"Issue"_s);
        rig.feed().setSortOrder(NewsletterFeedModel::SortOrder::Sender);
        rig.select({u"n1"_s, u"n2"_s, u"n3"_s});
        QCOMPARE(rig.tab->selectedCount(), 3);
        // Created after the three selections, so it counts only the clearing, which has to arrive
        // as one change from 3 to 0 and not as three.
        QSignalSpy counted(rig.tab.get(), &NewslettersTabModel::selectedCountChanged);

        rig.tab->setViewMode(Mode::management);
        QCOMPARE(rig.tab->selectedCount(), 0);
        QCOMPARE(counted.count(), 1);
        QVERIFY(!rig.feed().selection().lastSelected());
        // n3 was toggled last and so holds the focus, which outlasts the selection.
        QCOMPARE(rig.feed().selection().focused(), std::optional(EmailKey{u"n3"_s, test::sampleAccountId(u"A"_s)}));

        rig.tab->setViewMode(Mode::feed);
        QCOMPARE(rig.tab->selectedCount(), 0);
        QCOMPARE(rig.feed().searchText(), u"Issue"_s);
        QCOMPARE(rig.feed().sortOrder(), NewsletterFeedModel::SortOrder::DateDescending);
    }

    void countsFollowTheFeed()
    {
        TabRig rig;
        QCOMPARE(rig.tab->totalCount(), 4);
        QCOMPARE(rig.tab->unreadCount(), 2);
        QSignalSpy changed(rig.tab.get(), &NewslettersTabModel::countsChanged);
        // Works on a copy, since the state has to learn of the changes through setEmails(). With
        // n4 removed and the rest read, 3 in total and 0 unread remain.
        QList<Email> emails = rig.state().mail()->emails().toList();
        for (Email& email : emails)
            email.isRead = true;
        emails.removeLast();
        rig.state().mail()->setEmails(emails);
        // The feed takes up new mail with a delay. wait() needs a signal that arrives after it is
        // called, so a change announced already inside setEmails() would fail here.
        QVERIFY(changed.wait());
        QCOMPARE(rig.tab->totalCount(), 3);
        QCOMPARE(rig.tab->unreadCount(), 0);
    }

    // Select All takes what the search shows; Deselect keeps the focus and
    // where the last range started.
    void selectAllAndDeselect()
    {
        TabRig rig;
        // Matches n2 alone, so Select All must take one row and not four.
        rig.feed().setSearchText(u"Issue n2"_s);
        rig.tab->triggerToolbarAction(u"selectAll"_s);
        QCOMPARE(rig.tab->selectedCount(), 1);
        // Clearing the search keeps what was selected under it: n2 stays, and adding n4 makes 2.
        rig.feed().setSearchText({});
        rig.select({u"n4"_s});
        QCOMPARE(rig.tab->selectedCount(), 2);
        rig.tab->triggerToolbarAction(u"deselectAll"_s);
        QCOMPARE(rig.tab->selectedCount(), 0);
        // Unlike leaving the feed, Deselect remembers the last selected row.
        QCOMPARE(rig.feed().selection().lastSelected(),
                 std::optional(EmailKey{u"n4"_s, test::sampleAccountId(u"A"_s)}));
        QCOMPARE(rig.feed().selection().focused(), rig.feed().selection().lastSelected());
    }

    // The 2 in each text is the size of the selection made in the test, n1 and n3.
    void toolbarActionsAskFirst_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("archive") << u"archive"_s << u"Archive Newsletters"_s
                                 << u"Archive 2 selected newsletters? They will be moved to the Archive folder."_s;
        QTest::newRow("reassess")
            << u"reassess"_s << u"Re-assess with AI"_s
            << u"Re-assess 2 newsletters with AI?\n\nThis runs in the background. You can continue working."_s;
        QTest::newRow("spam") << u"markSpam"_s << u"Mark as Spam"_s
                              << u"Mark 2 newsletters as spam? They will be moved to the Junk folder."_s;
        QTest::newRow("delete") << u"delete"_s << u"Delete Newsletters"_s
                                << u"Permanently delete 2 newsletters? This action cannot be undone."_s;
    }
    void toolbarActionsAskFirst()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, message);
        TabRig rig;
        rig.select({u"n1"_s, u"n3"_s});
        rig.tab->triggerToolbarAction(action);
        QCOMPARE(rig.actions().alertTitle(), title);
        QCOMPARE(rig.actions().alertMessage(), message);
    }

    // Moving asks for a category instead of a confirmation, so the tab sends a signal for the
    // picker and no alert may be pending.
    void moveToCategoryOpensThePicker()
    {
        TabRig rig;
        rig.select({u"n1"_s});
        QSignalSpy picker(rig.tab.get(), &NewslettersTabModel::categoryPickerRequested);
        rig.tab->triggerToolbarAction(u"moveToCategory"_s);
        QCOMPARE(picker.count(), 1);
        QCOMPARE(rig.actions().alert(), Alert::None);
    }

    // The feed's bulk keys reach the actions.
    void feedKeysReachTheActions()
    {
        TabRig rig;
        rig.select({u"n1"_s, u"n2"_s});
        // The shortcut has to lead to the same question as the toolbar's archive action, with the
        // same count of 2.
        rig.feed().archiveShortcut();
        QCOMPARE(rig.actions().alert(), Alert::ArchiveConfirm);
        QCOMPARE(rig.actions().alertMessage(),
                 u"Archive 2 selected newsletters? They will be moved to the Archive folder."_s);
    }
};

QM_TEST_MAIN(TestNewslettersTabModel)

} // namespace tst_newsletterstabmodel

#include "tst_newsletterstabmodel.moc"
