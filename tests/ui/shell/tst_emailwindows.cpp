/*
 * Checks what stands behind separate message windows: the list of open ones, the plain text made
 * from a message's body, and the model that one window reads. The service is an item model in
 * order of opening, and it asks by signal for a window to be raised. The window model is given an
 * id and finds the message in MailState, so it fills in once the mail arrives.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "ui/shell/EmailWindowModel.h"
#include "ui/shell/EmailWindowService.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_emailwindows {

using namespace qm;
using namespace Qt::StringLiterals;

class TestEmailWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One window per message: a second open raises the first.
    void oneWindowPerMessage()
    {
        EmailWindowService windows;
        // The tester follows the inserts and removals below and reports as test failures any model
        // signals that don't match the rows.
        QAbstractItemModelTester tester(&windows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy raised(&windows, &EmailWindowService::raiseRequested);

        windows.open(u"m1"_s);
        windows.open(u"m2"_s);
        windows.open(u"m1"_s);
        // An empty id neither adds a window nor raises one, as the two checks below confirm.
        windows.open(QString());

        QCOMPARE(windows.openEmailIds(), (QStringList{u"m1"_s, u"m2"_s}));
        QCOMPARE(raised.size(), 1);
        QCOMPARE(raised.constFirst().constFirst().toString(), u"m1"_s);

        windows.closed(u"m1"_s);
        windows.closed(u"unknown"_s);
        QCOMPARE(windows.openEmailIds(), QStringList{u"m2"_s});
        // Once closed, the message counts as new again and gets a row, taking the count from 1 to
        // 2.
        windows.open(u"m1"_s);
        QCOMPARE(windows.rowCount(), 2);
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        // The angle brackets resemble a tag, yet a body that is not HTML must come through
        // unchanged.
        QTest::addRow("plain stays") << u"Hello <you>\nBye"_s << u"Hello <you>\nBye"_s;
        QTest::addRow("paragraphs keep a blank line")
            << u"<html><body><p>Hello</p><p>World &amp; more<br>and a new line</p></body></html>"_s
            << u"Hello\n\nWorld & more\nand a new line"_s;
        QTest::addRow("list items keep bullets")
            << u"<p>Agenda:</p><ul><li>Results</li><li>Hiring</li></ul><p>Bye</p>"_s
            << u"Agenda:\n\n• Results\n• Hiring\n\nBye"_s;
    }

    void plainText()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QCOMPARE(EmailWindowModel::plainText(body), text);
    }

    void followsTheMessage()
    {
        test::TestAppContext rig;
        MailState& mail = *rig.context().appState().mail();
        EmailWindowModel window(mail);
        // The id is set while there is no such mail. Nothing is called on the window later, so
        // setEmails() alone has to make it find the message.
        window.setEmailId(u"m1"_s);
        QVERIFY(!window.found());

        Email message = test::sampleMessage(u"m1@A"_s);
        message.subject = u"Quarterly report"_s;
        message.from = EmailAddress{u"Ann Lee"_s, u"ann@example.com"_s};
        message.body = u"See attached."_s;
        mail.setEmails({message});

        QVERIFY(window.found());
        QCOMPARE(window.subject(), u"Quarterly report"_s);
        QCOMPARE(window.fromText(), u"Ann Lee <ann@example.com>"_s);
        QCOMPARE(window.bodyText(), u"See attached."_s);
    }
};

QM_TEST_GUI_MAIN(TestEmailWindows)

} // namespace tst_emailwindows

#include "tst_emailwindows.moc"
