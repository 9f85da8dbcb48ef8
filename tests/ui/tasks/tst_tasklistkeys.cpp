/*
 * Checks the keyboard handling of the task list at two levels: straight calls on TaskListViewModel
 * through KeyedList, and real key events sent to a QML window. Focus, selection, range anchor and
 * last selected task live in a TaskSelectionModel, as in the tab; the list is given it and changes
 * it through callbacks, so a test reads the outcome from there. The callbacks and the selection
 * have to be set before any key can act. The window tests keep their objects in members, which
 * cleanup() takes down in a fixed order.
 */
#include "TestMain.h"
#include "log/LogCapture.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/KeyboardShortcutsHelp.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TaskRowsModel.h"
#include "ui/tasks/TaskSelectionModel.h"
#include "ui/tasks/TasksTabModel.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace tst_tasklistkeys {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Five inbox tasks t1 to t5, shown in that order; the subjects of the first
// two hold "red", of the other three "blue".
const QStringList sampleKeys{u"red1@A"_s, u"red2@A"_s, u"blue3@A"_s, u"blue4@A"_s, u"blue5@A"_s};

// The messages are loaded first, then the tasks in the order of their keys, so t1 belongs to
// red1@A and t5 to blue5@A.
void addFiveTasks(test::TaskViewsRig& rig)
{
    rig.state().mail()->setEmails(test::sampleMessages(sampleKeys));
    for (int i = 0; i < sampleKeys.size(); ++i)
        rig.addTask(u"t%1"_s.arg(i + 1), sampleKeys.at(i));
}

// The list of the rig with the tab's selection set, as the tab sets it.
struct KeyedList
{
    // The members are built in the order they are declared and destroyed in reverse, so the
    // selection outlives the list model that points to it. The tester watches the rows during the
    // whole test and reports changes that break the rules of item models.
    explicit KeyedList(test::TaskViewsRig& rig)
        : selection(*rig.state().tasks())
        , model({rig.hostDependencies(), rig.context().messageLabels(), rig.context().messageActions()})
        , tester(model.rows())
    {
        model.setSelectionCallbacks(selection.callbacks(rig.recordingCallbacks().onViewDetails));
        model.setSelection(&selection);
        // A copy taken before any search, so row numbers in the data keep their meaning: row 3 is
        // t3 even when a search for "blue" makes it the first row shown.
        tasks = model.filteredTasks();
    }

    // The task of row `row`, counted from 1.
    [[nodiscard]] QUuid idAt(int row) const { return tasks.at(row - 1).id; }
    // Rows counted from 1; 0 for none.
    [[nodiscard]] int rowOf(const std::optional<QUuid>& id) const
    {
        // An empty optional is unequal to every id, so no focus or no anchor falls through to 0.
        for (int i = 0; i < tasks.size(); ++i) {
            if (id == tasks.at(i).id)
                return i + 1;
        }
        return 0;
    }
    // The rows come out in list order whatever order they were selected in, so the expected texts
    // do not depend on the steps.
    [[nodiscard]] QString selectedRows() const
    {
        QStringList rows;
        for (int i = 0; i < tasks.size(); ++i) {
            if (selection.selectedTaskIds().contains(tasks.at(i).id))
                rows.append(QString::number(i + 1));
        }
        return rows.join(u',');
    }

    void press(const QString& key)
    {
        // The prefix "search:" is 7 characters long: "search:blue" searches for "blue". The prefix
        // "S-" means that Shift is held, which is the second argument of the arrow call.
        if (key.startsWith(u"search:"_s))
            model.setSearchText(key.mid(7));
        else if (key == u"down"_s || key == u"up"_s)
            model.handleArrowKeyNavigation(key == u"down"_s, false);
        else if (key == u"S-down"_s || key == u"S-up"_s)
            model.handleArrowKeyNavigation(key == u"S-down"_s, true);
        else if (key == u"space"_s)
            model.toggleFocusedSelection();
        else if (key == u"esc"_s || key == u"ctrl-d"_s)
            model.clearAllSelectionState();
        else if (key == u"ctrl-a"_s)
            model.selectAll();
        else
            QFAIL(qPrintable(u"unknown key "_s + key));
    }

    // Declared ahead of the list model, which is handed a pointer to it and its callbacks.
    TaskSelectionModel selection;
    TaskListViewModel model;
    QAbstractItemModelTester tester;
    QList<EmailTask> tasks;
};

} // namespace

class TestTaskListKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }
    void cleanup()
    {
        // The window goes first, while the engine that made its objects and the selection its list
        // points to still exist. The rig goes last, since the interface context and the selection
        // are built from it. Tests that opened no window find these empty, and resetting them does
        // nothing.
        m_window.reset();
        m_engine.reset();
        m_selection.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void keysMoveFocusAndSelection_data();
    void keysMoveFocusAndSelection();
    void withoutASelectionTheKeysDoNothing();
    void actionKeysActOnlyOnTheFocusedVisibleTask_data();
    void actionKeysActOnlyOnTheFocusedVisibleTask();
    void everyFocusChangeScrollsItsRowToTheCentre();

    void theWindowAnswersTheKeys();
    void aClickOnARowTakesTheKeysFromTheSearchField();
    void theSearchFieldOrAnOpenSheetStopsEveryListKey_data();
    void theSearchFieldOrAnOpenSheetStopsEveryListKey();
    void theFocusedRowStandsInTheMiddle();
    void everyKeyTheHelpNamesIsBound();
    void selectAllAnswersUnderTheEmptyState();
    void theEditorClosedByItsWindowOpensAgainAndLeavesOtherWindowsFree();

private:
    // A window holding `content` (a screen's type) over the rig's five tasks
    // and `extra` more after them.
    void createWindow(int extra, const QByteArray& content);
    // A window with the task list over them, active.
    void openWindow(int extra = 0);
    // The list's search field.
    [[nodiscard]] QQuickItem* searchField() const
    {
        // The field is known by its placeholder text, so that text and this one have to change
        // together. The name "list" is given by createWindow(). Returns null when there is no such
        // field, which callers check.
        for (QQuickItem* item : m_window->findChild<QQuickItem*>(u"list"_s)->findChildren<QQuickItem*>()) {
            if (item->property("placeholderText").toString() == u"Search tasks..."_s)
                return item;
        }
        return nullptr;
    }

    std::unique_ptr<test::TaskViewsRig> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TaskSelectionModel> m_selection;
    // Belongs to the window and is found again by each openWindow(); not to be used once the
    // window is gone.
    TaskListViewModel* m_list = nullptr;
};

void TestTaskListKeys::keysMoveFocusAndSelection_data()
{
    // All rows in this table are counted from 1 in the unsearched list, with 0 for none.
    QTest::addColumn<int>("focus"); // row at the start, 0 for none
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("last");

    // The steps are parted by blanks, so a search text in them has to be a single word.
    const auto keys = [](const QString& text) { return text.split(u' '); };
    QTest::addRow("first Down focuses the first row") << 0 << keys(u"down"_s) << u""_s << 1 << 0 << 0;
    QTest::addRow("first Shift-Up too, selecting nothing") << 0 << keys(u"S-up"_s) << u""_s << 1 << 0 << 0;
    QTest::addRow("second Down moves on") << 0 << keys(u"down down"_s) << u""_s << 2 << 0 << 0;
    QTest::addRow("Up on the first row") << 1 << keys(u"up"_s) << u""_s << 1 << 0 << 0;
    // The first Shift-Down selects 4 and 5 with the anchor on 4. The second has no row to go to
    // and must leave everything as it is, instead of starting a range again from row 5.
    QTest::addRow("Shift-Down on the last row keeps the anchor")
        << 4 << keys(u"S-down S-down"_s) << u"4,5"_s << 5 << 4 << 5;
    QTest::addRow("Shift-Down twice from row 2") << 2 << keys(u"S-down S-down"_s) << u"2,3,4"_s << 4 << 2 << 4;
    // The range shrinks with the focus: from 2 to 4 it becomes 2 to 3, and row 4 is let go.
    QTest::addRow("then Shift-Up") << 2 << keys(u"S-down S-down S-up"_s) << u"2,3"_s << 3 << 2 << 3;
    // Shift-Down selects 2 and 3, the plain Down moves the focus to 4, and the next Shift-Down
    // starts from there with the anchor on 4. The new range 4 to 5 is added to the old one, not
    // put in its place.
    QTest::addRow("a plain arrow after a range, then a new range")
        << 2 << keys(u"S-down down S-down"_s) << u"2,3,4,5"_s << 5 << 4 << 5;
    // The anchor on row 2 is hidden by the search, so no range can be drawn from it. The focus
    // still moves from 3 to 4, while the selection, the anchor and the last task stay.
    QTest::addRow("hidden anchor: focus moves, selection stays")
        << 2 << keys(u"S-down search:blue S-down"_s) << u"2,3"_s << 4 << 2 << 3;
    // After Shift-Down the focus is on row 2, which the search hides. The next arrow then acts as
    // a first one and goes to row 3, the first shown, even with Shift held.
    QTest::addRow("hidden focus: the first visible row, nothing else")
        << 1 << keys(u"S-down search:blue S-down"_s) << u"1,2"_s << 3 << 1 << 2;
    QTest::addRow("Escape keeps the focus, Down moves on from it")
        << 2 << keys(u"S-down esc down"_s) << u""_s << 4 << 0 << 0;
    QTest::addRow("Ctrl+D clears the anchors") << 2 << keys(u"S-down ctrl-d"_s) << u""_s << 3 << 0 << 0;
    QTest::addRow("Space toggles the focused task") << 3 << keys(u"space"_s) << u"3"_s << 3 << 0 << 0;
    QTest::addRow("Space twice") << 3 << keys(u"space space"_s) << u""_s << 3 << 0 << 0;
    // Shift-Down leaves 2 and 3 selected with the focus on 3; Space takes 3 out again without
    // touching the range's ends.
    QTest::addRow("Space keeps anchor and last") << 2 << keys(u"S-down space"_s) << u"2"_s << 3 << 2 << 3;
    // A task that cannot be seen must not be selected, though it keeps the focus.
    QTest::addRow("Space on a hidden focus") << 1 << keys(u"search:blue space"_s) << u""_s << 1 << 0 << 0;
    // The selection is replaced, not added to: 1 and 2 were selected before, and just the rows
    // found by the search are afterwards. The focus stays on the hidden row 2.
    QTest::addRow("Ctrl+A: the searched rows only, without anchors")
        << 1 << keys(u"S-down search:blue ctrl-a"_s) << u"3,4,5"_s << 2 << 0 << 0;
    // Selecting all of nothing is still a replacement, so row 1, selected before the search, is
    // dropped.
    QTest::addRow("Ctrl+A with nothing visible empties the selection")
        << 1 << keys(u"space search:nothing ctrl-a"_s) << u""_s << 1 << 0 << 0;
    QTest::addRow("no row visible: arrows do nothing") << 0 << keys(u"search:nothing down"_s) << u""_s << 0 << 0 << 0;
}

void TestTaskListKeys::keysMoveFocusAndSelection()
{
    QFETCH(int, focus);
    QFETCH(QStringList, keys);
    QFETCH(QString, selected);
    QFETCH(int, focused);
    QFETCH(int, anchor);
    QFETCH(int, last);

    test::TaskViewsRig rig;
    addFiveTasks(rig);
    KeyedList list(rig);
    QCOMPARE(test::taskNames(list.tasks), (QStringList{u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s, u"t5"_s}));
    // Sets just the focus: the selection and both ends of a range are still empty when the first
    // key comes.
    if (focus > 0)
        list.selection.setFocusedTaskId(list.idAt(focus));

    for (const QString& key : std::as_const(keys))
        list.press(key);

    QCOMPARE(list.selectedRows(), selected);
    QCOMPARE(list.rowOf(list.selection.focusedTaskId()), focused);
    QCOMPARE(list.rowOf(list.selection.rangeSelectionAnchor()), anchor);
    QCOMPARE(list.rowOf(list.selection.lastSelectedTaskId()), last);
    // The list shows what the tab's selection holds.
    QCOMPARE(list.model.selectedTaskIds(), list.selection.selectedTaskIds());
    // The list model reports what it shows through its own accessors, so they are compared with
    // the selection model as well.
    QCOMPARE(list.model.focusedTaskId(), list.selection.focusedTaskId());
}

void TestTaskListKeys::withoutASelectionTheKeysDoNothing()
{
    test::TaskViewsRig rig;
    addFiveTasks(rig);
    // Everything but setSelection() is done, so the keys find callbacks but no selection to act
    // on.
    TaskListViewModel model({rig.hostDependencies(), rig.context().messageLabels(), rig.context().messageActions()});
    model.setSelectionCallbacks(rig.recordingCallbacks());
    QSignalSpy labels(&model, &TaskListViewModel::editLabelsRequested);
    test::LogCapture log;

    model.handleArrowKeyNavigation(true, false);
    model.toggleFocusedSelection();
    model.selectAll();
    model.clearAllSelectionState();
    model.openFocusedDetails();
    model.editFocusedLabels();
    model.toggleFocusedRead();

    // Each of the calls has to return without any effect: no selection, no focus, no request to
    // the tab, no label editor. The log shows that the read toggle was not even tried.
    QVERIFY(model.selectedTaskIds().isEmpty());
    QCOMPARE(model.focusedTaskId(), std::nullopt);
    QCOMPARE(rig.requests, QStringList());
    QCOMPARE(labels.size(), 0);
    QCOMPARE(log.messagesStartingWith(u"Failed to toggle read status"_s).size(), 0);
}

void TestTaskListKeys::actionKeysActOnlyOnTheFocusedVisibleTask_data()
{
    // The focus is a row counted from 1, and the search hides some rows after it has been set.
    QTest::addColumn<int>("focus"); // 0 for none
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("messageLoaded");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("edits"); // Ctrl+L and Ctrl+R

    QTest::addRow("focused and visible") << 4 << u""_s << true << true << true;
    QTest::addRow("no focus") << 0 << u""_s << true << false << false;
    QTest::addRow("focus hidden by the search") << 1 << u"blue"_s << true << false << false;
    // Opening the details needs only the task, while labels and the read state belong to the
    // message.
    QTest::addRow("message not loaded: details only") << 4 << u""_s << false << true << false;
}

void TestTaskListKeys::actionKeysActOnlyOnTheFocusedVisibleTask()
{
    QFETCH(int, focus);
    QFETCH(QString, search);
    QFETCH(bool, messageLoaded);
    QFETCH(bool, opens);
    QFETCH(bool, edits);

    test::TaskViewsRig rig;
    addFiveTasks(rig);
    KeyedList list(rig);
    // Unloaded after the tasks were added, so the tasks stay in the list while their messages are
    // missing.
    if (!messageLoaded)
        rig.state().mail()->setEmails({});
    if (focus > 0)
        list.selection.setFocusedTaskId(list.idAt(focus));
    // Comes after the focus, so a search can hide a task that already has it; an empty text hides
    // nothing.
    list.model.setSearchText(search);
    QSignalSpy labels(&list.model, &TaskListViewModel::editLabelsRequested);
    test::LogCapture log;

    list.model.openFocusedDetails();
    list.model.editFocusedLabels();
    // The message's account is not signed in here, so the toggle is refused
    // before it changes anything, and says so.
    list.model.toggleFocusedRead();

    const QString name = u"t%1"_s.arg(focus);
    QCOMPARE(rig.requests, opens ? QStringList{u"details "_s + name} : QStringList());
    QCOMPARE(labels.size(), edits ? 1 : 0);
    if (edits)
        QCOMPARE(labels.at(0).at(0).toString(), test::sampleMessage(sampleKeys.at(focus - 1)).id);
    // The refusal may be logged after the call has returned, so this retries. The log line stands
    // for the attempt: it shows that the key reached the message.
    QTRY_COMPARE(log.messagesStartingWith(u"Failed to toggle read status: "_s, u"ui"_s).size(), edits ? 1 : 0);
    if (edits) {
        const MailState& mail = *rig.state().mail();
        // Looked up by id and account, as the state knows its messages. The message is still
        // unread, so the refused toggle left no trace.
        const Email sample = test::sampleMessage(sampleKeys.at(focus - 1));
        QVERIFY(!mail.emails().at(mail.indexOf(sample.id, sample.providerAccountId)).isRead);
    }
}

void TestTaskListKeys::everyFocusChangeScrollsItsRowToTheCentre()
{
    test::TaskViewsRig rig;
    addFiveTasks(rig);
    KeyedList list(rig);
    QSignalSpy scrolls(&list.model, &TaskListViewModel::scrollToRow);
    // The signal carries the index among the rows shown, counted from 0, unlike idAt() above,
    // which counts from 1.
    const auto rowsScrolledTo = [&] {
        QList<int> rows;
        for (const QList<QVariant>& call : std::as_const(scrolls))
            rows.append(call.at(0).toInt());
        return rows;
    };

    // The first Down focuses index 0 and the second, with Shift, index 1. Clearing the selection
    // keeps the focus, so it must not scroll.
    list.model.handleArrowKeyNavigation(true, false);
    list.model.handleArrowKeyNavigation(true, true);
    list.model.clearAllSelectionState();
    // A click on a card, through the tab.
    list.selection.singleSelection(list.tasks.at(4));
    // Hidden by the search: nothing to scroll to; then back in view.
    list.model.setSearchText(u"red"_s);
    // The search for "red" shows t1 and t2 only. Focusing t3 gives no scroll, nor does taking the
    // focus away; t2 is then at index 1.
    list.selection.setFocusedTaskId(list.idAt(3));
    list.selection.setFocusedTaskId(std::nullopt);
    list.selection.setFocusedTaskId(list.idAt(2));

    QCOMPARE(rowsScrolledTo(), (QList<int>{0, 1, 4, 1}));
}

// `content` is the name of one QML type, set into the window under the object name "list", by
// which the tests find it. The extra tasks belong to messages that are not loaded, so they serve
// only to make the list longer.
void TestTaskListKeys::createWindow(int extra, const QByteArray& content)
{
    m_rig = std::make_unique<test::TaskViewsRig>();
    addFiveTasks(*m_rig);
    for (int i = 0; i < extra; ++i)
        m_rig->addTask(u"x%1"_s.arg(i), u"x%1@A"_s.arg(i));
    // Built in order of dependence: the rig, then the interface context over it, then the engine.
    // The engine is prepared before the component is given text that names the application's own
    // types.
    m_ui = std::make_unique<UiContext>(m_rig->context());
    m_engine = std::make_unique<QQmlEngine>();
    prepareEngine(*m_engine);
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Tasks\n"
                      "ApplicationWindow { width: 700; height: 500; visible: true\n  "
                          + content + " { objectName: \"list\"; anchors.fill: parent } }",
                      QUrl(u"qrc:/keys/TaskListKeys.qml"_s));
    // The cast gives null when the component failed to load, and the check below then shows the
    // QML errors.
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY2(m_window, qPrintable(component.errorString()));
}

void TestTaskListKeys::openWindow(int extra)
{
    createWindow(extra, "TaskListView");
    // A failed check in createWindow() leaves only that function, so this one has to stop too
    // before it uses a null window.
    if (QTest::currentTestFailed())
        return;
    // The QML view makes its own list model; the test finds it there and gives it a selection, as
    // the tab would do.
    m_list = m_window->findChild<TaskListViewModel*>();
    QVERIFY(m_list);
    m_selection = std::make_unique<TaskSelectionModel>(*m_rig->state().tasks());
    m_list->setSelectionCallbacks(m_selection->callbacks(m_rig->recordingCallbacks().onViewDetails));
    m_list->setSelection(m_selection.get());
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Key shortcuts answer only in an active window, so no key may be sent before this has come
    // true.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestTaskListKeys::theWindowAnswersTheKeys()
{
    openWindow();
    QQuickWindow* window = m_window.get();
    const QList<EmailTask> tasks = m_list->filteredTasks();
    QSignalSpy labels(m_list, &TaskListViewModel::editLabelsRequested);
    test::LogCapture log;

    // The first two keys bring the focus to the second row, and two more with Shift draw the range
    // from there to the fourth.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(m_selection->selectedTaskIds(), (QSet<QUuid>{tasks.at(1).id, tasks.at(2).id, tasks.at(3).id}));
    QTest::keyClick(window, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(m_selection->selectedTaskIds(), (QSet<QUuid>{tasks.at(1).id, tasks.at(2).id}));
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(2).id);
    // The QML side asks by the text form of the id, so that way in is checked as well.
    QVERIFY(m_list->isFocused(json::uuidText(tasks.at(2).id)));

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(m_selection->selectedTaskIds().isEmpty());
    // Escape empties the selection but leaves the focus, which Space, Return and the other keys
    // below then act on.
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(2).id);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(m_selection->selectedTaskIds(), QSet<QUuid>{tasks.at(2).id});
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(m_selection->selectedTaskIds().isEmpty());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    // Selecting all leaves the focus on t3, so Return asks for the details of that one task and
    // not of all five.
    QCOMPARE(m_selection->selectedTaskIds().size(), 5);

    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(m_rig->requests, QStringList{u"details t3"_s});
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(log.messagesStartingWith(u"Failed to toggle read status: "_s, u"ui"_s).size(), 1);
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(labels.size(), 1);
    // The label editor it opened holds the keys until it closes.
    auto* editor = window->findChild<QObject*>(u"labelEditor"_s);
    QVERIFY(editor);
    // Waits until the editor has fully opened; a key sent earlier would not show that an open
    // editor holds the keys.
    QTRY_VERIFY(editor->property("opened").toBool());
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(2).id);
    QMetaObject::invokeMethod(editor, "close");
    // The editor may still be on its way out after close(), and until it is gone the list does not
    // answer. The Down that follows then moves on from t3 to t4.
    QTRY_VERIFY(!editor->property("visible").toBool());
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(3).id);
}

// Typing in the search field holds the keys; a click on a card gives them
// back to the list, which then moves on from the clicked task.
void TestTaskListKeys::aClickOnARowTakesTheKeysFromTheSearchField()
{
    openWindow();
    const QList<EmailTask> tasks = m_list->filteredTasks();
    auto* rows = m_window->findChild<QQuickItem*>(u"taskRows"_s);
    QVERIFY(rows);
    QQuickItem* second = nullptr;
    // The view gives null for a row it has not yet created, so the call is repeated until there is
    // an item.
    QTRY_VERIFY(QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1))
                && second);
    QQuickItem* search = searchField();
    QVERIFY(search);
    search->forceActiveFocus();

    // The middle of the row is turned into window coordinates, because the mouse event goes to the
    // window and has to find the row by itself.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                      second->mapToScene({second->width() / 2, second->height() / 2}).toPoint());
    // The selection may come only some time after the click, so this retries.
    QTRY_COMPARE(m_selection->selectedTaskIds(), QSet<QUuid>{tasks.at(1).id});
    // The focus moves from the clicked second task to the third, and the empty search text shows
    // that the key did not go into the field.
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(2).id);
    QCOMPARE(m_list->searchText(), QString());
}

void TestTaskListKeys::theSearchFieldOrAnOpenSheetStopsEveryListKey_data()
{
    QTest::addColumn<bool>("searchHasFocus");
    QTest::addRow("typing in the search field") << true;
    QTest::addRow("a sheet or dialog open") << false;
}

void TestTaskListKeys::theSearchFieldOrAnOpenSheetStopsEveryListKey()
{
    QFETCH(bool, searchHasFocus);

    openWindow();
    QQuickWindow* window = m_window.get();
    const QList<EmailTask> tasks = m_list->filteredTasks();
    // Gives the keys something to change: a selected and focused task with rows on both sides, so
    // a key that got through would show below.
    m_selection->singleSelection(tasks.at(1));
    QSignalSpy labels(m_list, &TaskListViewModel::editLabelsRequested);
    test::LogCapture log;
    auto* view = window->findChild<QQuickItem*>(u"list"_s);
    QVERIFY(view);
    if (searchHasFocus) {
        QQuickItem* search = searchField();
        QVERIFY(search);
        // The focus is checked as well as asked for, since without it the keys would go to the
        // list and the case would be another one.
        search->forceActiveFocus();
        QVERIFY(search->hasActiveFocus());
    } else {
        QVERIFY(QMetaObject::invokeMethod(view->findChild<QObject*>(u"labelEditor"_s), "open"));
        // A popup that is still opening might not hold the keys yet, so the test waits until it
        // counts as opened.
        QTRY_VERIFY(test::popupsOpened(*window, 1));
    }

    // Escape and Return are an open sheet's own.
    const QList<Qt::Key> plainKeys =
        searchHasFocus ? QList{Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Return}
                       : QList{Qt::Key_Down, Qt::Key_Up, Qt::Key_Space};
    // All keys are sent before anything is compared. An Up could undo a Down, but the Shift-Down
    // after them and the Ctrl keys would leave a trace in the selection, the requests or the log.
    for (const Qt::Key key : plainKeys)
        QTest::keyClick(window, key);
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_L, Qt::Key_R})
        QTest::keyClick(window, key, Qt::ControlModifier);
    // Lets queued events run, so that a late reaction to a key is seen by the checks below.
    QCoreApplication::processEvents();

    QCOMPARE(m_selection->selectedTaskIds(), QSet<QUuid>{tasks.at(1).id});
    QCOMPARE(m_selection->focusedTaskId(), tasks.at(1).id);
    QCOMPARE(m_rig->requests, QStringList());
    QCOMPARE(labels.size(), 0);
    QCOMPARE(log.messagesStartingWith(u"Failed to toggle read status"_s).size(), 0);

    if (searchHasFocus) {
        // The keys went to the field: Ctrl+A chose its text, which the letter replaces.
        QTest::keyClick(window, Qt::Key_B);
        QCOMPARE(m_list->searchText(), u"b"_s);
    } else {
        QTest::keyClick(window, Qt::Key_Escape);
        // Waits for the dialog to be gone; the Down after it shows that the list has its keys back
        // and moves on from t2.
        QTRY_VERIFY(test::shownPopups(*window).isEmpty());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(m_selection->focusedTaskId(), tasks.at(2).id);
    }
}

void TestTaskListKeys::theFocusedRowStandsInTheMiddle()
{
    // With the five others this makes 45 rows, more than fit into a window 500 high, so a row has
    // to be scrolled to reach the middle.
    openWindow(40);
    auto* rows = m_window->findChild<QQuickItem*>(u"taskRows"_s);
    QVERIFY(rows);
    const auto offCentre = [rows](int index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        // A row far from view may have no item yet. The huge distance stands for "not there" and
        // lets the caller's retry go on.
        if (!row)
            return 1e9;
        // Mapped into the view itself, not its scrolled content, so the distance is the one seen
        // on the screen.
        const QPointF centre = row->mapToItem(rows, QPointF(0, row->height() / 2));
        return std::abs(centre.y() - rows->height() / 2);
    };

    // The first key focuses index 0, so the fifteenth ends on index 14. The tolerance of 10 leaves
    // room for rounding and for a scroll that is just settling.
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTRY_VERIFY2(offCentre(14) < 10, qPrintable(QString::number(offCentre(14))));
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTRY_VERIFY(offCentre(15) < 10);
    // Focus set by the tab, far down the list.
    m_selection->setFocusedTaskId(m_list->filteredTasks().at(30).id);
    QTRY_VERIFY(offCentre(30) < 10);
}

// Each key sequence the help of the tab names has a shortcut of the list.
void TestTaskListKeys::everyKeyTheHelpNamesIsBound()
{
    openWindow();
    auto* view = m_window->findChild<QQuickItem*>(u"list"_s);
    QVERIFY(view);
    QSet<QString> bound;
    // Looks at direct children only: a shortcut declared deeper in the view would not be found
    // here.
    for (QObject* child : view->children()) {
        // Compared by class name, because this type is not part of Qt's public C++ interface.
        if (qstrcmp(child->metaObject()->className(), "QQuickShortcut") != 0)
            continue;
        QVariantList sequences = child->property("sequences").toList();
        // A shortcut may be given one sequence or a list of them, so both properties are gathered
        // and empty ones dropped.
        sequences.append(child->property("sequence"));
        for (const QVariant& sequence : std::as_const(sequences)) {
            // A sequence is parsed and written out again in the portable form, as is done for the
            // help's own below, so that different spellings of one key compare as equal.
            if (!sequence.toString().isEmpty())
                bound.insert(QKeySequence(sequence.toString()).toString(QKeySequence::PortableText));
        }
    }
    int named = 0;
    for (const KeyboardShortcutSection& section :
         KeyboardShortcutsHelp::sections(KeyboardShortcutsHelp::Table::TasksTab)) {
        for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
            for (const QKeySequence& sequence : shortcut.keySequences()) {
                const QString text = sequence.toString(QKeySequence::PortableText);
                // The check goes one way: each key in the help needs a shortcut, while a shortcut
                // the help does not name is no failure.
                QVERIFY2(bound.contains(text), qPrintable(text + u" for "_s + shortcut.description));
                ++named;
            }
        }
    }
    // Guards against an empty help table, with which the loops above would pass without comparing
    // anything.
    QVERIFY(named >= 9);
}

void TestTaskListKeys::selectAllAnswersUnderTheEmptyState()
{
    openWindow();
    const QList<EmailTask> tasks = m_list->filteredTasks();
    // Gives the first task both the selection and the focus before the search hides it.
    m_selection->singleSelection(tasks.at(0));
    m_list->setSearchText(u"nothing matches"_s);
    QCOMPARE(m_list->rows()->count(), 0);
    // Takes the focus to the window's root item, away from the list and its field, so the keys can
    // be answered only by shortcuts.
    m_window->contentItem()->forceActiveFocus();

    // Space finds the focused task hidden and leaves the selection alone, while Ctrl+A replaces it
    // with the rows shown, which are none.
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QCOMPARE(m_selection->selectedTaskIds(), QSet<QUuid>{tasks.at(0).id});
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(m_selection->selectedTaskIds().isEmpty());
}

// The editor closed as the window manager closes it gives the list its keys
// back, and Return opens it again; while it is up, only the window it
// belongs to waits for it: another window takes clicks.
void TestTaskListKeys::theEditorClosedByItsWindowOpensAgainAndLeavesOtherWindowsFree()
{
    // The whole tab is loaded here, with its own list and selection, because it is the tab that
    // opens the details window. openWindow() would put the test's selection in place of the tab's.
    createWindow(0, "TasksTab");
    QVERIFY(m_window);
    // A window of its own, as a message window is.
    QQmlComponent otherComponent(m_engine.get());
    // Counts its clicks, so the test can tell whether a click reached it while the details were
    // open.
    otherComponent.setData("import QtQuick\nWindow { id: other; width: 200; height: 200; visible: true\n"
                           "  property int clicks: 0\n"
                           "  MouseArea { anchors.fill: parent; onClicked: other.clicks += 1 } }",
                           QUrl(u"qrc:/keys/OtherWindow.qml"_s));
    // A local, so it is destroyed at the end of the test, before cleanup() takes the engine away.
    std::unique_ptr<QQuickWindow> other(qobject_cast<QQuickWindow*>(otherComponent.create()));
    QVERIFY2(other, qPrintable(otherComponent.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    auto* tab = m_window->findChild<TasksTabModel*>();
    QVERIFY(tab);
    tab->setViewModeIndex(static_cast<int>(TasksTabModel::TaskViewMode::list));
    // Return acts on the focused task, so one is chosen first. The focus has to last through both
    // rounds, as it is not set again.
    tab->selection().singleSelection(tab->list()->filteredTasks().at(1));

    // The second round is the real question: after a close by the window, Return has to open the
    // details once more.
    for (int round = 1; round <= 2; ++round) {
        // The details window and the click on the other one may have taken the activation, so it
        // is asked for again each round.
        m_window->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_window.get());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QQuickWindow* sheet = nullptr;
        // The window is found by its title among those shown, and the assignment inside the retry
        // keeps the one found for the steps below.
        QTRY_VERIFY((sheet = test::shownWindow({}, u"Task Details"_s)) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(100, 100));
        // The clicks add up over the rounds: 1 after the first, 2 after the second.
        QTRY_COMPARE(other->property("clicks").toInt(), round);
        sheet->close();
        // The tab must forget the task when its window closes by itself; a task id left behind
        // would make the next Return look like no change. The window has to be gone too, or the
        // next round would find the old one.
        QTRY_VERIFY(tab->detailTaskId().isEmpty());
        QTRY_VERIFY(!test::shownWindow({}, u"Task Details"_s));
    }
}

QM_TEST_GUI_MAIN(TestTaskListKeys)

} // namespace tst_tasklistkeys

#include "tst_tasklistkeys.moc"
