/*
 * Runs short scripts of card presses against TaskCardPress in virtual time and compares the
 * callbacks it makes, in order. A data row holds step words, which presses() turns into modifier
 * presses, clock moves, a cancelled wait or the card's removal. Tab stands on the receiving side
 * and writes a word to its log for each callback, so the expected list checks both what was called
 * and when. Two clocks take part, Tab's own and the sleeper's, and a step that lets time pass has
 * to move both.
 */
#include "TestMain.h"
#include "fakes/SteppingSleeper.h"

#include "ui/tasks/TaskCardPress.h"

#include <QCoreApplication>

#include <memory>

namespace tst_taskcardpress {

using namespace qm;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The tasks tab's side of one card in virtual time: it records each request
// and tells a double press by the tab's rule (the same task less than 0.3 s
// after the last recorded press).
struct Tab
{
    // The callbacks capture this, so the Tab has to stay in place and outlive the press object.
    // With offersToggle false, onToggleSelection is left empty, which is how a row says that no
    // toggle is on offer.
    TaskCardCallbacks callbacks(bool offersToggle)
    {
        TaskCardCallbacks made;
        if (offersToggle)
            made.onToggleSelection = [this] { log.append(u"toggle"_s); };
        made.onRangeSelection = [this] { log.append(u"range"_s); };
        made.onSingleSelection = [this] { log.append(u"single"_s); };
        made.onHandleTap = [this] {
            // The bound is strict: presses at 0 and 100 give 100 < 300 and count as double, while
            // 0 and 300 do not. With no recorded press the answer is single.
            const bool isDouble = lastTap && now - *lastTap < 300;
            lastTap = now;
            log.append(isDouble ? u"tap:double"_s : u"tap"_s);
            return isDouble;
        };
        made.onResetTapTiming = [this] {
            // Once the time is forgotten, the next press counts as a first one however soon it
            // comes.
            lastTap.reset();
            log.append(u"reset"_s);
        };
        made.onViewDetails = [this] { log.append(u"details"_s); };
        return made;
    }

    QStringList log;
    qint64 now = 0;
    std::optional<qint64> lastTap;
};

} // namespace

class TestTaskCardPress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void presses_data();
    void presses();
};

void TestTaskCardPress::presses_data()
{
    QTest::addColumn<bool>("offersToggle");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("a plain press selects nothing before 0.3 s")
        << true << QStringList{u"press"_s} << QStringList{u"tap"_s};
    QTest::addRow("a plain press selects after 0.3 s, then resets")
        << true << QStringList{u"press"_s, u"elapse"_s} << QStringList{u"tap"_s, u"single"_s, u"reset"_s};
    // Traced: the press at 0 logs tap, the one at 100 logs tap:double and asks for the details and
    // the reset. The elapse then adds no "single", so the first press's wait must have been given
    // up.
    QTest::addRow("a second press within 0.3 s opens the details, no selection")
        << true << QStringList{u"press"_s, u"wait100"_s, u"press"_s, u"elapse"_s}
        << QStringList{u"tap"_s, u"tap:double"_s, u"details"_s, u"reset"_s};
    QTest::addRow("two presses 0.3 s apart select twice")
        << true << QStringList{u"press"_s, u"elapse"_s, u"press"_s, u"elapse"_s}
        << QStringList{u"tap"_s, u"single"_s, u"reset"_s, u"tap"_s, u"single"_s, u"reset"_s};
    QTest::addRow("Ctrl toggles at once")
        << true << QStringList{u"ctrl"_s, u"elapse"_s} << QStringList{u"toggle"_s, u"reset"_s};
    QTest::addRow("Ctrl+Shift toggles: Ctrl wins")
        << true << QStringList{u"ctrl+shift"_s} << QStringList{u"toggle"_s, u"reset"_s};
    QTest::addRow("Shift selects a range") << true << QStringList{u"shift"_s} << QStringList{u"range"_s, u"reset"_s};
    QTest::addRow("Ctrl+Shift without a toggle callback falls to Shift")
        << false << QStringList{u"ctrl+shift"_s} << QStringList{u"range"_s, u"reset"_s};
    QTest::addRow("Ctrl without a toggle callback is a plain press")
        << false << QStringList{u"ctrl"_s, u"elapse"_s} << QStringList{u"tap"_s, u"single"_s, u"reset"_s};
    QTest::addRow("Alt changes nothing") << true << QStringList{u"alt"_s, u"elapse"_s}
                                         << QStringList{u"tap"_s, u"single"_s, u"reset"_s};
    QTest::addRow("a Ctrl press cancels the pending selection")
        << true << QStringList{u"press"_s, u"ctrl"_s, u"elapse"_s} << QStringList{u"tap"_s, u"toggle"_s, u"reset"_s};
    // The reset is missing as well as the selection: nothing at all may be called for a card that
    // has gone.
    QTest::addRow("a card removed within 0.3 s selects nothing")
        << true << QStringList{u"press"_s, u"remove"_s, u"elapse"_s} << QStringList{u"tap"_s};
    QTest::addRow("a cancelled wait selects nothing")
        << true << QStringList{u"press"_s, u"cancel"_s, u"elapse"_s} << QStringList{u"tap"_s};
}

void TestTaskCardPress::presses()
{
    QFETCH(bool, offersToggle);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    test::SteppingSleeper sleeper;
    Tab tab;
    // Held by pointer so that the "remove" step can destroy it while a wait is still pending.
    auto press = std::make_unique<TaskCardPress>(sleeper.sleeper());
    const auto release = [&](Qt::KeyboardModifiers modifiers) {
        press->handleTap(modifiers, tab.callbacks(offersToggle));
    };
    for (const QString& step : std::as_const(steps)) {
        if (step == u"press")
            release(Qt::NoModifier);
        else if (step == u"ctrl")
            release(Qt::ControlModifier);
        else if (step == u"shift")
            release(Qt::ShiftModifier);
        else if (step == u"ctrl+shift")
            release(Qt::ControlModifier | Qt::ShiftModifier);
        else if (step == u"alt")
            release(Qt::AltModifier);
        else if (step == u"wait100")
            tab.now += 100;
        else if (step == u"remove")
            press.reset();
        else if (step == u"cancel")
            press->cancelPending();
        else if (step == u"elapse") {
            // Tab's clock moves by the same 0.3 s as the waits being released; otherwise a later
            // press would still look like a double one. The loop goes on until no wait of that
            // length is left.
            tab.now += 300;
            while (sleeper.release(TaskCardPress::selectionDelay)) {
            }
            // Gives queued work its turn before the next step or the comparison of the log.
            QCoreApplication::processEvents();
        } else
            QFAIL(qPrintable(u"unknown step "_s + step));
    }
    QCOMPARE(tab.log, expected);
    // Only plain presses wait, each for 0.3 s, and none is left waiting once time has passed.
    if (steps.constLast() == u"elapse")
        QCOMPARE(sleeper.pending(), QList<std::chrono::milliseconds>());
    // Covers the waits of cancelled and removed presses too, not just those that ended in a
    // selection.
    for (const std::chrono::milliseconds wait : sleeper.waits())
        QCOMPARE(wait, 300ms);
}

QM_TEST_MAIN(TestTaskCardPress)

} // namespace tst_taskcardpress

#include "tst_taskcardpress.moc"
