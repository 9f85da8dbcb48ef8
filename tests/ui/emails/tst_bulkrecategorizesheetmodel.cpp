/*
 * Tests the model behind the bulk recategorise sheet without any QML: which targets it offers, how
 * ticks drive its texts, what its rows hold, and what a run does. Each test builds its own sheet
 * from m_emails and a list of category names, with Work as the source. The same messages are put
 * into the mail state beforehand, and that is where the result of a run is read. A recording
 * sleeper stands in for the closing delay.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/RecordingSleeper.h"
#include "state/MailSamples.h"

#include "core/DateTexts.h"
#include "state/AppState.h"
#include "state/bulk/BulkRecategorisation.h"
#include "state/mail/MailState.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

namespace tst_bulkrecategorizesheetmodel {

using namespace qm;
using namespace Qt::StringLiterals;

// The sheet's choices and its run, over the program's graph on fakes, with
// messages m1@A, m2@A and m1@B in "Work".
class TestBulkRecategorizeSheetModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, so no test sees the messages or categories
    // another one changed.
    void init()
    {
        m_app = std::make_unique<test::TestAppContext>();
        m_emails = test::sampleMessages({u"m1@A:Work"_s, u"m2@A:Work"_s, u"m1@B:Work"_s});
        m_app->context().appState().mail()->setEmails(m_emails);
    }

    void cleanup() { m_app.reset(); }

    void targetsLeaveOutOnlyTheExactSourceName_data()
    {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<int>("preselected");
        QTest::newRow("others after the source")
            << QStringList{u"Work"_s, u"News"_s, u"Tasks"_s} << QStringList{u"News"_s, u"Tasks"_s} << 0;
        // Names are compared with case, so "work" stays a target when the source is "Work".
        QTest::newRow("another case is another category")
            << QStringList{u"work"_s, u"Work"_s} << QStringList{u"work"_s} << 0;
        // With nothing left to move to, the index is -1 and the sheet cannot run.
        QTest::newRow("only the source") << QStringList{u"Work"_s} << QStringList() << -1;
        QTest::newRow("no categories") << QStringList() << QStringList() << -1;
    }

    void targetsLeaveOutOnlyTheExactSourceName()
    {
        QFETCH(QStringList, categories);
        QFETCH(QStringList, targets);
        QFETCH(int, preselected);
        const auto sheet = makeSheet(categories);
        QCOMPARE(sheet->targetNames(), targets);
        QCOMPARE(sheet->targetIndex(), preselected);
        // All messages start ticked, so here the answer depends on the target alone.
        QCOMPARE(sheet->canRun(), preselected >= 0);
        QCOMPARE(sheet->subtitle(), u"Moving emails from 'Work'"_s);
    }

    void theSelectionDrivesTheTexts()
    {
        const auto sheet = makeSheet({u"News"_s});
        QCOMPARE(sheet->selectionCaption(), u"3 of 3 selected"_s);
        QCOMPARE(sheet->toggleAllText(), u"Deselect All"_s);
        QCOMPARE(sheet->actionText(), u"Move 3 Emails"_s);
        // The same id in two accounts is two rows.
        sheet->toggleEmailSelection(2);
        // Row 0 is m1@A and row 2 is m1@B, so a tick has to be kept by account as well as by id.
        QVERIFY(sheet->isSelected(0));
        QVERIFY(!sheet->isSelected(2));
        QCOMPARE(sheet->toggleAllText(), u"Select All"_s);
        // With two of three ticked the button completes the selection; it clears the ticks only
        // when all are set, as in the next call.
        sheet->toggleAll();
        QCOMPARE(sheet->actionText(), u"Move 3 Emails"_s);
        sheet->toggleAll();
        QCOMPARE(sheet->selectionCaption(), u"0 of 3 selected"_s);
        QVERIFY(!sheet->canRun());
        sheet->toggleEmailSelection(1);
        QCOMPARE(sheet->actionText(), u"Move 1 Email"_s);
        // Row 1 is still ticked, so it is the missing target that stops the run.
        sheet->setTargetIndex(-1);
        QVERIFY(!sheet->canRun());
    }

    // What each row shows, and the ticks as the list sees them.
    void theRowsShowEachMessageAndItsTick()
    {
        // The messages must be changed before makeSheet(), which passes them to the sheet as they
        // are then.
        m_emails[0].from = EmailAddress{u"Ann Lee"_s, u"ann@example.com"_s};
        // Without a name the row shows the address instead.
        m_emails[1].from = EmailAddress{u""_s, u"bot@example.com"_s};
        m_emails[0].receivedDate = QDateTime(QDate(2025, 3, 9), QTime(14, 5), QTimeZone::systemTimeZone());
        // Three labels go in and two chips come out, in the same order: a row shows no more than
        // the first two here.
        m_emails[0].secondaryLabels = {SecondaryLabel::finance, SecondaryLabel::travel, SecondaryLabel::receipts};
        const auto sheet = makeSheet({u"Work"_s, u"News"_s});
        // Watches the model's signals and fails the test on an inconsistent one. It is declared
        // after the sheet, so it is gone before the sheet is.
        QAbstractItemModelTester tester(sheet.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Finds a role by its name, as QML does. A misspelt name would give key 0, which is the
        // display role, and not an error.
        const auto value = [&sheet](int row, const char* role) {
            return sheet->data(sheet->index(row), sheet->roleNames().key(role));
        };
        QCOMPARE(sheet->rowCount(), 3);
        QCOMPARE(value(0, "subject").toString(), m_emails[0].subject);
        QCOMPARE(value(0, "sender").toString(), u"Ann Lee"_s);
        QCOMPARE(value(1, "sender").toString(), u"bot@example.com"_s);
        QCOMPARE(value(0, "date").toString(), shownDateTime(m_emails[0].receivedDate));
        QStringList labels;
        for (const QVariant& chip : value(0, "labels").toList())
            labels.append(chip.toMap()[u"text"_s].toString());
        QCOMPARE(labels, (QStringList{u"Finance"_s, u"Travel"_s}));
        QVERIFY(value(1, "labels").toList().isEmpty());
        QCOMPARE(sheet->targets().constFirst().toMap()[u"name"_s].toString(), u"News"_s);

        QSignalSpy rows(sheet.get(), &QAbstractItemModel::dataChanged);
        sheet->toggleEmailSelection(1);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.constFirst().at(0).toModelIndex().row(), 1);
        QVERIFY(!value(1, "selected").toBool());
        QVERIFY(value(2, "selected").toBool());
        sheet->toggleAll();
        // Ticking everything sends one signal for the whole list; one for each of the three rows
        // would have brought the count to 4.
        QCOMPARE(rows.size(), 2);
        QVERIFY(value(1, "selected").toBool());
    }

    void aRunMovesTheTickedCopiesAndClosesAfterATenthOfASecond()
    {
        const auto sheet = makeSheet({u"Work"_s, u"News"_s});
        // Unticks m1@A, so the run moves m2@A and m1@B, and a message that shares its id with a
        // moved one has to stay.
        sheet->toggleEmailSelection(0);
        QSignalSpy finished(sheet.get(), &BulkRecategorizeSheetModel::finished);
        sheet->performBulkRecategorization();
        QTRY_COMPARE(finished.count(), 1);
        // The delay is recorded, which lets the test check the exact wait of 100 ms and that there
        // was just one.
        QCOMPARE(m_sleeper.waits(), QList<std::chrono::milliseconds>{std::chrono::milliseconds(100)});
        QVERIFY(!sheet->isProcessing());
        // Progress counts the ticked messages, not all three rows.
        QCOMPARE(sheet->progressCaption(), u"2 of 2 complete"_s);
        const MailState& mail = *m_app->context().appState().mail();
        QStringList categories;
        // Reads the mail state, not m_emails, which still holds the categories from before the
        // run.
        for (const Email& email : mail.emails())
            categories.append(test::keyLabel(email) + u':' + email.category.value_or(QString()));
        QCOMPARE(categories, (QStringList{u"m1@A:Work"_s, u"m2@A:News"_s, u"m1@B:News"_s}));
    }

private:
    // The sheet works on a service of m_app's graph, so it must be destroyed before cleanup(); as
    // a local of the test function it is.
    [[nodiscard]] std::unique_ptr<BulkRecategorizeSheetModel> makeSheet(const QStringList& categories)
    {
        return std::make_unique<BulkRecategorizeSheetModel>(m_app->context().bulkRecategorisation(),
                                                            m_sleeper.sleeper(), u"Work"_s, m_emails,
                                                            test::sampleCategories(categories));
    }

    std::unique_ptr<test::TestAppContext> m_app;
    // Made once for the whole class and, unlike m_app, not replaced by init(), which matters to a
    // further test that compares the waits.
    test::RecordingSleeper m_sleeper;
    QList<Email> m_emails;
};

QM_TEST_MAIN(TestBulkRecategorizeSheetModel)

} // namespace tst_bulkrecategorizesheetmodel

#include "tst_bulkrecategorizesheetmodel.moc"
