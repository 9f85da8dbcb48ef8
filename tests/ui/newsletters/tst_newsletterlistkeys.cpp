/*
 * Drives the newsletter list in a real window with simulated keys and mouse clicks, and reads the
 * results back from the feed model. Each test starts with a new rig and UI context; openWindow()
 * then fills the mail state, makes the feed, loads the list from a small piece of QML and gives it
 * the keyboard focus. It has to run before a test touches the window or the feed. Key presses
 * travel from the window through the list's shortcuts to the feed, whose selection, focus, request
 * signals and services are then checked.
 */
#include "TestMain.h"
#include "ui/newsletters/FeedRig.h"

#include "state/mail/MailState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/KeyboardShortcutsHelp.h"
#include "ui/common/UiSetup.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace tst_newsletterlistkeys {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Joined with commas in the order given, so one string compares both members and order.
QString idsOf(const EmailList& emails)
{
    QStringList ids;
    for (const Email& email : emails)
        ids.append(email.id);
    return ids.join(u',');
}

} // namespace

// The feed's list on the offscreen platform: its twelve keys and Select All,
// silent while the search field has the focus or a sheet is open.
class TestNewsletterListKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, while init() and cleanup() run around each test and each
    // data row.
    void initTestCase() { setUpUserInterface(); }
    void init();
    // Tears down in the reverse order of making: the window uses the engine and the feed, and the
    // UI context was built on the rig's application context. Releasing the feed or the engine
    // first would leave QML objects bound to something already gone. A test that stopped early
    // leaves null pointers, on which reset() does nothing.
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_feed.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void theListAnswersItsTwelveKeys();
    void theSearchFieldOrAClosedGateSilencesEveryKey_data();
    void theSearchFieldOrAClosedGateSilencesEveryKey();
    void everyKeyTheHelpNamesIsBound();
    void theFocusedRowStandsInTheMiddle();
    void emptyFeedShowsNoBarAndSelectAllStillAnswers();
    void cardClicksGoThroughTheFeed();

private:
    // Finds the list by the objectName set in openWindow()'s QML, so the two have to change
    // together. Needs an open window.
    [[nodiscard]] QQuickItem* view() const { return m_window->findChild<QQuickItem*>(u"list"_s); }
    [[nodiscard]] QQuickItem* searchField() const;
    void openWindow(const QStringList& ids);

    // Declared in order of dependence, so that plain destruction, which runs from the last member
    // to the first, also ends with the rig.
    std::unique_ptr<test::FeedRig> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<NewsletterFeedModel> m_feed;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

void TestNewsletterListKeys::init()
{
    m_rig = std::make_unique<test::FeedRig>();
    m_ui = std::make_unique<UiContext>(m_rig->app.context());
}

// The messages go into the state before the feed exists, so the list has its rows from the start.
void TestNewsletterListKeys::openWindow(const QStringList& ids)
{
    m_rig->state().mail()->setEmails(test::FeedRig::newsletters(ids));
    m_feed = std::make_unique<NewsletterFeedModel>();
    m_engine = std::make_unique<QQmlEngine>();
    prepareEngine(*m_engine);
    QQmlComponent component(m_engine.get());
    // The feed is a property of the window, and the list binds to it by name. Passing it as an
    // initial property sets it before the bindings are first evaluated, so the list does not start
    // with an undefined feed.
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Newsletters\n"
                      "ApplicationWindow { id: window; width: 800; height: 600; visible: true\n"
                      "  property var feed\n"
                      "  NewsletterListView { objectName: \"list\"; anchors.fill: parent; focus: true;"
                      " feed: window.feed } }",
                      QUrl(u"qrc:/keys/NewsletterListKeys.qml"_s));
    // Passed as a plain QObject pointer, the type that the check on the list's property reads
    // back.
    QVariantMap initial{{u"feed"_s, QVariant::fromValue(static_cast<QObject*>(m_feed.get()))}};
    // If loading fails the cast gives null, and the next check prints the QML errors.
    m_window.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(initial)));
    QVERIFY2(m_window, qPrintable(component.errorString()));
    QVERIFY(view());
    QCOMPARE(view()->property("feed").value<QObject*>(), m_feed.get());
    // Shortcuts and active focus work only in the active window, so the test waits for activation
    // before it hands the focus to the list.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    view()->forceActiveFocus();
    // Tests go through both services without further checks, so their absence must show here and
    // not as a crash later.
    QVERIFY(m_feed->windowService());
    QVERIFY(m_feed->quickLookService());
}

QQuickItem* TestNewsletterListKeys::searchField() const
{
    // The field is known by its placeholder text, so a new wording there has to be repeated here.
    // Returns null when there is no such field; a hidden one is still found.
    for (QQuickItem* item : view()->findChildren<QQuickItem*>()) {
        if (item->property("placeholderText").toString() == u"Search newsletters..."_s)
            return item;
    }
    return nullptr;
}

// One long run in which each step builds on the focus and selection left by the one before, so the
// order of the key presses matters.
void TestNewsletterListKeys::theListAnswersItsTwelveKeys()
{
    openWindow({u"A"_s, u"B"_s, u"C"_s, u"D"_s});
    QQuickWindow* window = m_window.get();
    QStringList requests;
    connect(m_feed.get(), &NewsletterFeedModel::archiveRequested, this,
            [&](const QString& id) { requests.append(u"archive "_s + id); });
    connect(m_feed.get(), &NewsletterFeedModel::toggleReadRequested, this,
            [&](const QString& id) { requests.append(u"read "_s + id); });
    connect(m_feed.get(), &EmailCardHost::editLabelsRequested, this,
            [&](const QString& id) { requests.append(u"labels "_s + id); });
    connect(m_feed.get(), &NewsletterFeedModel::bulkArchiveRequested, this,
            [&] { requests.append(u"bulk archive"_s); });
    connect(m_feed.get(), &NewsletterFeedModel::bulkMarkReadRequested, this, [&] { requests.append(u"bulk read"_s); });

    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    // Two plain Downs have put the focus on B, row 1. The two extending ones stretch the range
    // from there to D, and the Shift+Up after them shrinks it by D again.
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B,C,D"_s);
    QTest::keyClick(window, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B,C"_s);
    QTest::keyClick(window, Qt::Key_Up);
    // A plain move takes the focus from C back to B and leaves B and C selected, as the bulk
    // requests that follow need.
    QCOMPARE(m_feed->focusedRow(), 1);

    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    // With two selected, Ctrl+L asks for nothing, so only two requests are expected.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(requests, (QStringList{u"bulk read"_s, u"bulk archive"_s}));

    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(m_feed->selectionCount(), 0);
    QCOMPARE(m_feed->focusedRow(), 1);
    QTest::keyClick(window, Qt::Key_X);
    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B"_s);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    // Skips the two bulk requests recorded earlier; with B alone selected, each key now names it.
    QCOMPARE(requests.mid(2), (QStringList{u"read B"_s, u"archive B"_s, u"labels B"_s}));
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(m_feed->selectionCount(), 0);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_feed->selectionCount(), 4);

    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(m_feed->quickLookService()->currentEmailId(), u"B"_s);
    // Four messages are selected, so Return falls back on the focused B. Opening it also closes
    // the preview, which the empty id shows.
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(m_feed->windowService()->openEmailIds(), QStringList{u"B"_s});
    QCOMPARE(m_feed->quickLookService()->currentEmailId(), QString());
}

// Two separate ways to silence the keys: the text field takes them itself, or the list's
// keysEnabled property is off.
void TestNewsletterListKeys::theSearchFieldOrAClosedGateSilencesEveryKey_data()
{
    QTest::addColumn<bool>("searchHasFocus");
    QTest::addRow("typing in the search field") << true;
    QTest::addRow("a sheet or dialog open") << false;
}

void TestNewsletterListKeys::theSearchFieldOrAClosedGateSilencesEveryKey()
{
    QFETCH(bool, searchHasFocus);

    openWindow({u"A"_s, u"B"_s, u"C"_s});
    QQuickWindow* window = m_window.get();
    // A known starting point with B selected and focused, so any key that got through would change
    // something checked below.
    m_feed->singleSelection(u"B"_s, test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces));
    QSignalSpy archives(m_feed.get(), &NewsletterFeedModel::archiveRequested);
    QSignalSpy reads(m_feed.get(), &NewsletterFeedModel::toggleReadRequested);
    QSignalSpy labels(m_feed.get(), &EmailCardHost::editLabelsRequested);
    if (searchHasFocus) {
        QQuickItem* search = searchField();
        QVERIFY(search);
        search->forceActiveFocus();
        QVERIFY(search->hasActiveFocus());
    } else {
        view()->setProperty("keysEnabled", false);
    }

    // Escape in the search field hands the focus back to the list.
    if (!searchHasFocus)
        QTest::keyClick(window, Qt::Key_Escape);
    // Each key here would move the focus, preview or open a message if the list heard it.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(window, key);
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_E, Qt::Key_L, Qt::Key_R})
        QTest::keyClick(window, key, Qt::ControlModifier);
    // Lets anything that was queued by the keys arrive before the checks, so that silence is not
    // just delay.
    QCoreApplication::processEvents();

    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B"_s);
    QCOMPARE(m_feed->focusedRow(), 1);
    QCOMPARE(m_feed->windowService()->openEmailIds(), QStringList());
    QCOMPARE(m_feed->quickLookService()->currentEmailId(), QString());
    QCOMPARE(archives.size() + reads.size() + labels.size(), 0);

    if (searchHasFocus) {
        // The keys went to the field: Ctrl+A chose its text, which the letter replaces.
        QTest::keyClick(window, Qt::Key_X);
        // The Space pressed earlier went into the field as a blank. Ctrl+A selected it and the
        // letter took its place, so the text is "x" and not " x".
        QCOMPARE(m_feed->searchText(), u"x"_s);
    } else {
        // With the gate open again the same key works at once, from the row where the focus had
        // stayed.
        view()->setProperty("keysEnabled", true);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(m_feed->focusedRow(), 2);
    }
}

// Each key sequence the tab's shortcut help names has a shortcut of the list.
void TestNewsletterListKeys::everyKeyTheHelpNamesIsBound()
{
    openWindow({u"A"_s});
    QSet<QString> bound;
    for (QObject* child : view()->children()) {
        // Goes by the name of the C++ class behind QML's Shortcut, and looks at direct children of
        // the list only; a shortcut nested deeper would not be counted.
        if (qstrcmp(child->metaObject()->className(), "QQuickShortcut") != 0)
            continue;
        // A Shortcut may set one sequence or several, so both properties are gathered and empty
        // ones skipped. The portable text form makes them comparable with the help's sequences.
        QVariantList sequences = child->property("sequences").toList();
        sequences.append(child->property("sequence"));
        for (const QVariant& sequence : std::as_const(sequences)) {
            if (!sequence.toString().isEmpty())
                bound.insert(QKeySequence(sequence.toString()).toString(QKeySequence::PortableText));
        }
    }
    int named = 0;
    for (const KeyboardShortcutSection& section :
         KeyboardShortcutsHelp::sections(KeyboardShortcutsHelp::Table::NewslettersTab)) {
        for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
            for (const QKeySequence& sequence : shortcut.keySequences()) {
                const QString text = sequence.toString(QKeySequence::PortableText);
                QVERIFY2(bound.contains(text), qPrintable(text + u" for "_s + shortcut.description));
                ++named;
            }
        }
    }
    // Keeps the loop from passing on an empty table, so a change to the help needs a new number
    // here. The loop checks one direction only: what the help names must be bound, not the
    // reverse.
    QCOMPARE(named, 13);
    // The twelve keys and Select All, Return also as Enter.
    QCOMPARE(bound.size(), 14);
}

void TestNewsletterListKeys::theFocusedRowStandsInTheMiddle()
{
    QStringList ids;
    for (int i = 0; i < 40; ++i)
        ids.append(u"n%1"_s.arg(i));
    openWindow(ids);
    auto* rows = m_window->findChild<QQuickItem*>(u"newsletterRows"_s);
    QVERIFY(rows);
    // Distance in pixels between the middle of a row and the middle of the visible list. Mapping
    // to the list itself takes scrolling into account. A row far outside the view may have no item
    // yet; the huge value then fails the limit and the check is tried again.
    const auto offCentre = [rows](int index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        if (!row)
            return 1e9;
        const QPointF centre = row->mapToItem(rows, QPointF(0, row->height() / 2));
        return std::abs(centre.y() - rows->height() / 2);
    };

    // The first Down lands on row 0, so fifteen of them end on row 14.
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTRY_VERIFY2(offCentre(14) < 10, qPrintable(QString::number(offCentre(14))));
    // A click far down the list brings its row to the middle too.
    m_feed->toggleSelection(u"n30"_s, test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces));
    // Ids start at n0, so n30 is row 30, well below the rows shown around row 14.
    QTRY_VERIFY(offCentre(30) < 10);
}

// The search field exists but is hidden while the feed is empty; Select All then runs on no rows
// and leaves the count at 0.
void TestNewsletterListKeys::emptyFeedShowsNoBarAndSelectAllStillAnswers()
{
    openWindow({});
    QQuickItem* search = searchField();
    QVERIFY(search);
    QVERIFY(!search->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_feed->selectionCount(), 0);
    bool emptyStateShown = false;
    // The empty state is looked up by its title, and being visible is part of the check, since it
    // may exist while rows are shown.
    for (QQuickItem* item : view()->findChildren<QQuickItem*>()) {
        if (item->property("title").toString() == u"No Newsletters"_s && item->isVisible())
            emptyStateShown = true;
    }
    QVERIFY(emptyStateShown);
}

// The cards stand on the feed: a click selects once the double-click time
// has passed and gives the feed the keys, even from the search field; a
// double click opens the window, Ctrl adds to the selection.
void TestNewsletterListKeys::cardClicksGoThroughTheFeed()
{
    openWindow({u"A"_s, u"B"_s, u"C"_s});
    // Walks the visual children from the window down, and takes the visible newsletter item with
    // this id. The point lies a third of the way across and halfway down. It is worked out anew
    // for each click, as rows may have moved; (-1, -1) means no such card.
    const auto centreOf = [this](const QString& id) {
        QList<QQuickItem*> pending{m_window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->isVisible() && item->property("emailId").toString() == id
                && item->property("isNewsletter").toBool())
                return item->mapToScene(QPointF(item->width() / 3, item->height() / 2)).toPoint();
            pending.append(item->childItems());
        }
        return QPoint(-1, -1);
    };
    QVERIFY(centreOf(u"B"_s).y() >= 0);
    // The focus starts in the search field, so the Down key further on shows that the click moved
    // it to the list.
    searchField()->forceActiveFocus();

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(u"B"_s));
    // Checked straight after the click: the selection has to wait until a second click can no
    // longer come.
    QCOMPARE(m_feed->selectionCount(), 0);
    QTRY_COMPARE(idsOf(m_feed->selectedNewsletters()), u"B"_s);
    QCOMPARE(m_feed->focusedRow(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(m_feed->focusedRow(), 2);
    // Still empty, so the key went to the list and not to the field.
    QCOMPARE(m_feed->searchText(), QString());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ControlModifier, centreOf(u"C"_s));
    // A Ctrl-click does not wait, so this is compared without a retry.
    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B,C"_s);

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(u"A"_s));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(u"A"_s));
    QTRY_COMPARE(m_feed->windowService()->openEmailIds(), QStringList{u"A"_s});
    // The first click's selection never came.
    QTest::qWait(400);
    // The wait is longer than the 0.3 s after which a single click selects. Had the first click on
    // A still been pending, A alone would be selected now.
    QCOMPARE(idsOf(m_feed->selectedNewsletters()), u"B,C"_s);
}

QM_TEST_GUI_MAIN(TestNewsletterListKeys)

} // namespace tst_newsletterlistkeys

#include "tst_newsletterlistkeys.moc"
