#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/RecordingSleeper.h"
#include "state/MailSamples.h"

#include "state/AppState.h"
#include "state/BulkRecategorisation.h"
#include "state/MailState.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"

#include <QSignalSpy>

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
        QTest::newRow("another case is another category")
            << QStringList{u"work"_s, u"Work"_s} << QStringList{u"work"_s} << 0;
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
        QVERIFY(sheet->isSelected(0));
        QVERIFY(!sheet->isSelected(2));
        QCOMPARE(sheet->toggleAllText(), u"Select All"_s);
        sheet->toggleAll();
        QCOMPARE(sheet->actionText(), u"Move 3 Emails"_s);
        sheet->toggleAll();
        QCOMPARE(sheet->selectionCaption(), u"0 of 3 selected"_s);
        QVERIFY(!sheet->canRun());
        sheet->toggleEmailSelection(1);
        QCOMPARE(sheet->actionText(), u"Move 1 Emails"_s);
        sheet->setTargetIndex(-1);
        QVERIFY(!sheet->canRun());
    }

    void aRunMovesTheTickedCopiesAndClosesAfterATenthOfASecond()
    {
        const auto sheet = makeSheet({u"Work"_s, u"News"_s});
        sheet->toggleEmailSelection(0);
        QSignalSpy finished(sheet.get(), &BulkRecategorizeSheetModel::finished);
        sheet->performBulkRecategorization();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(m_sleeper.waits(), QList<std::chrono::milliseconds>{std::chrono::milliseconds(100)});
        QVERIFY(!sheet->isProcessing());
        const MailState& mail = *m_app->context().appState().mail();
        QStringList categories;
        for (const Email& email : mail.emails())
            categories.append(test::keyLabel(email) + u':' + email.category.value_or(QString()));
        QCOMPARE(categories, (QStringList{u"m1@A:Work"_s, u"m2@A:News"_s, u"m1@B:News"_s}));
    }

private:
    [[nodiscard]] std::unique_ptr<BulkRecategorizeSheetModel> makeSheet(const QStringList& categories)
    {
        return std::make_unique<BulkRecategorizeSheetModel>(m_app->context().bulkRecategorisation(),
                                                            m_sleeper.sleeper(), u"Work"_s, m_emails,
                                                            test::sampleCategories(categories));
    }

    std::unique_ptr<test::TestAppContext> m_app;
    test::RecordingSleeper m_sleeper;
    QList<Email> m_emails;
};

QM_TEST_MAIN(TestBulkRecategorizeSheetModel)

} // namespace tst_bulkrecategorizesheetmodel

#include "tst_bulkrecategorizesheetmodel.moc"
